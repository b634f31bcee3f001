#include <cstdio>

#include "console/terminal.h"
#include "menu/menu_loop.h"

// Command-line arguments are ignored.
int main() {
  const Console console = standardConsole();
  return runMenuLoop(console, settingsFromEnvironment());
}
