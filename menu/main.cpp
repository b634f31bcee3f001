#include <cstdio>
#include <memory>
#include <string>

#include "console/line_editor.h"
#include "console/terminal.h"
#include "console/wait.h"
#include "menu/menu_loop.h"

// Command-line arguments are ignored.
int main() {
  claimStandardStreams();
  // Without the wake-up no stop would be seen: a Ctrl-C or a SIGTERM would do nothing, and
  // a statement could never be stopped. Status 2: neither of the normal ends.
  std::string reason;
  if (!openWakeUp(reason)) {
    std::fprintf(stderr, "pgmenu: cannot start: %s\n", reason.c_str());
    return 2;
  }
  Console console = standardConsole();
  console.terminal_encoding = decideTerminalEncoding();
  // At a terminal, what is typed and what is shown are in the terminal's encoding, so the
  // session's start-up asks for it (PGCLIENTENCODING, or the service's, where set, wins);
  // the line editor too needs it, to move and delete by whole characters. Where only what
  // is shown goes to a terminal, its encoding decides what is written out, and the
  // start-up asks for none. Through pipes the bytes are the database's, as given.
  const char* startup_encoding =
      console.in_is_terminal && console.out_is_terminal ? console.terminal_encoding : nullptr;
  const ConnectionSettings settings = sessionSettings(startup_encoding);
  // The terminal as the person had it, given back on every way out.
  saveTerminal(console.in, console.out);
  std::unique_ptr<LineEditor> editor;
  if (lineEditingWanted(console)) {
    editor = LineEditor::open(console);
    console.editor = editor.get();
  }
  const int status = runMenuLoop(console, settings);
  // libedit puts back the modes it found at its start, with the program's own queue
  // setting: it goes first, so that the person's modes are the last ones set.
  editor.reset();
  restoreTerminal();
  return status;
}
