#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "console/terminal.h"
#include "menu/menu_loop.h"

// Command-line arguments are ignored.
int main() {
  const Console console = standardConsole();
  ConnectionSettings settings = settingsFromEnvironment();
  // At a terminal, what is typed and what is shown are in the terminal's encoding, so the
  // session's client encoding follows it; PGCLIENTENCODING, where set, wins. Through a pipe
  // the bytes are the database's, as given.
  const char* chosen = std::getenv("PGCLIENTENCODING");
  if (console.in_is_terminal && console.out_is_terminal && (chosen == nullptr || *chosen == '\0')) {
    std::setlocale(LC_CTYPE, "");
    settings.client_encoding = terminalClientEncoding();
  }
  return runMenuLoop(console, settings);
}
