// Runs a command (pgmenu) on a pseudo-terminal of 24 by 80 and types at it as a person
// would: connect, then `runs` times an INSERT behind the number on the menu's line, and
// `runs` times the number alone and the INSERT at its prompt. Prints the median time in ms
// from the Enter of the statement's line to its report, for each of the two ways, on one
// line: "<menu's line> <prompt>".
//   typing_drive runs '<statement>' command [args...]
// Exits 2 when the dialogue did not come within a minute.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pty_dialogue.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: typing_drive runs statement command [args...]\n");
    return 2;
  }
  const long runs = std::max(1L, std::strtol(argv[1], nullptr, 10));
  const std::string statement = argv[2];
  PtyDialogue dialogue(argv + 3);
  if (!dialogue.started()) return 2;
  const char* menu = PtyDialogue::kMenu;
  const char* report = "query successful";
  bool ok = dialogue.connect();
  std::vector<double> on_menu_line;
  std::vector<double> at_prompt;
  for (long i = 0; ok && i < runs; ++i) {
    const auto start = Clock::now();
    dialogue.type("3 " + statement + "\r");
    ok = dialogue.waitFor(report);
    on_menu_line.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ok = ok && dialogue.waitFor(menu);
    dialogue.type("3\r");
    ok = ok && dialogue.waitFor("query: ");
    const auto typed = Clock::now();
    dialogue.type(statement + "\r");
    ok = ok && dialogue.waitFor(report);
    at_prompt.push_back(std::chrono::duration<double, std::milli>(Clock::now() - typed).count());
    ok = ok && dialogue.waitFor(menu);
  }
  dialogue.chooseExit();
  if (!ok) return 2;
  std::printf("%.1f %.1f\n", median(on_menu_line), median(at_prompt));
  return 0;
}
