// Runs a command (pgmenu, or valgrind running it) on a pseudo-terminal of 24 by 80 and
// types at it as a person would: connect, one listing, and at the listing's first pause
// line G (all the rest), then 7. What the program writes is read and thrown away.
//   pager_drive '<query>' command [args...]
// Exits with the command's status; 2 when the dialogue did not come within a minute.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pty_dialogue.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pager_drive query command [args...]\n");
    return 2;
  }
  PtyDialogue dialogue(argv + 2);
  if (!dialogue.started()) return 2;
  bool ok = dialogue.connect();
  dialogue.type("2 " + std::string(argv[1]) + "\r");
  const char* pager = std::getenv("PGMENU_PAGER");
  if (ok && (pager == nullptr || std::string(pager) != "off")) {
    ok = dialogue.waitFor("-- more --");
    dialogue.type("G");
  }
  ok = ok && dialogue.waitFor(PtyDialogue::kMenu);
  const int status = dialogue.chooseExit();
  if (!ok) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
