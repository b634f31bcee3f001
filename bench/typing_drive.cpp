// Runs a command (pgmenu) on a pseudo-terminal of 24 by 80 and types at it as a person
// would: connect, then `runs` times an INSERT behind the number on the menu's line, and
// `runs` times the number alone and the INSERT at its prompt. Prints the median time in ms
// from the Enter of the statement's line to its report, for each of the two ways, on one
// line: "<menu's line> <prompt>".
//   typing_drive runs '<statement>' command [args...]
// Exits 2 when the dialogue did not come within a minute.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int master = -1;
std::string seen;  // What the program wrote since the last marker was found.

// Reads until `marker` has come; false after a minute or at the end.
bool waitFor(const std::string& marker) {
  const auto until = Clock::now() + std::chrono::minutes(1);
  while (seen.find(marker) == std::string::npos) {
    if (Clock::now() > until) return false;
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 1000) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  seen.erase(0, seen.find(marker) + marker.size());
  return true;
}

void type(const std::string& keys) {
  if (write(master, keys.data(), keys.size()) < 0) std::perror("write");
}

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
  winsize window{};
  window.ws_row = 24;
  window.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &window);
  if (pid < 0) return 2;
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  const char* menu = "(1 - 7):";
  const char* report = "query successful";
  bool ok = waitFor(menu);
  type("1\r");
  ok = ok && waitFor("Connection successful") && waitFor(menu);
  std::vector<double> on_menu_line;
  std::vector<double> at_prompt;
  for (long i = 0; ok && i < runs; ++i) {
    const auto start = Clock::now();
    type("3 " + statement + "\r");
    ok = waitFor(report);
    on_menu_line.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ok = ok && waitFor(menu);
    type("3\r");
    ok = ok && waitFor("query: ");
    const auto typed = Clock::now();
    type(statement + "\r");
    ok = ok && waitFor(report);
    at_prompt.push_back(std::chrono::duration<double, std::milli>(Clock::now() - typed).count());
    ok = ok && waitFor(menu);
  }
  type("7\r");
  while (waitFor("\x01")) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  if (!ok) return 2;
  std::printf("%.1f %.1f\n", median(on_menu_line), median(at_prompt));
  return 0;
}
