#include <clocale>
#include <cstdio>
#include <memory>

#include "console/line_editor.h"
#include "console/terminal.h"
#include "menu/menu_loop.h"

// Command-line arguments are ignored.
int main() {
  Console console = standardConsole();
  // At a terminal that is edited on, the editor reads the lines, and it needs the locale's
  // encoding to move and delete by whole characters. Elsewhere the C locale stays.
  std::unique_ptr<LineEditor> editor;
  if (lineEditingWanted(console)) {
    std::setlocale(LC_CTYPE, "");
    editor = LineEditor::open(console);
    console.editor = editor.get();
  }
  return runMenuLoop(console, settingsFromEnvironment());
}
