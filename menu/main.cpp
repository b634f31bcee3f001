#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "console/line_editor.h"
#include "console/terminal.h"
#include "menu/menu_loop.h"

// Command-line arguments are ignored.
int main() {
  Console console = standardConsole();
  ConnectionSettings settings = settingsFromEnvironment();
  // At a terminal, what is typed and what is shown are in the terminal's encoding, so the
  // session's client encoding follows it; PGCLIENTENCODING, where set, wins. Through a pipe
  // the bytes are the database's, as given.
  const char* chosen = std::getenv("PGCLIENTENCODING");
  const bool encoding_follows =
      console.in_is_terminal && console.out_is_terminal && (chosen == nullptr || *chosen == '\0');
  // At a terminal that is edited on, the editor reads the lines, and it needs the locale's
  // encoding to move and delete by whole characters. Elsewhere the C locale stays.
  const bool edited = lineEditingWanted(console);
  if (encoding_follows || edited) std::setlocale(LC_CTYPE, "");
  if (encoding_follows) settings.client_encoding = terminalClientEncoding();
  // The terminal as the person had it, given back on every way out.
  saveTerminal(console.in, console.out);
  std::unique_ptr<LineEditor> editor;
  if (edited) {
    editor = LineEditor::open(console);
    console.editor = editor.get();
  }
  const int status = runMenuLoop(console, settings);
  restoreTerminal();
  return status;
}
