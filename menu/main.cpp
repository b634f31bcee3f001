#include <cstdio>

#include "menu/menu_loop.h"

// Command-line arguments are ignored.
int main() {
  const Console console{stdin, stdout, stderr};
  return runMenuLoop(console, settingsFromEnvironment());
}
