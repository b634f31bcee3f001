// Runs a command (pgmenu, or valgrind running it) on a pseudo-terminal of 24 by 80 and
// types at it as a person would: connect, one listing, and at the listing's first pause
// line G (all the rest), then 7. What the program writes is read and thrown away.
//   pager_drive '<query>' command [args...]
// Exits with the command's status; 2 when the dialogue did not come within a minute.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int master = -1;
std::string seen;  // What the program wrote since the last marker was found.

// Reads until `marker` has come; false after a minute or at the end.
bool waitFor(const std::string& marker) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (seen.find(marker) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 1000) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
    // Only the end can still hold the start of a marker.
    if (seen.size() > (1u << 20)) seen.erase(0, seen.size() - 4096);
  }
  seen.erase(0, seen.find(marker) + marker.size());
  return true;
}

void type(const std::string& keys) {
  if (write(master, keys.data(), keys.size()) < 0) std::perror("write");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pager_drive query command [args...]\n");
    return 2;
  }
  winsize window{};
  window.ws_row = 24;
  window.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &window);
  if (pid < 0) return 2;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  const char* menu = "(1 - 7):";
  bool ok = waitFor(menu);
  type("1\r");
  ok = ok && waitFor("Connection successful") && waitFor(menu);
  type("2 " + std::string(argv[1]) + "\r");
  const char* pager = std::getenv("PGMENU_PAGER");
  if (ok && (pager == nullptr || std::string(pager) != "off")) {
    ok = waitFor("-- more --");
    type("G");
  }
  ok = ok && waitFor(menu);
  type("7\r");
  while (waitFor("\x01")) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  if (!ok) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
