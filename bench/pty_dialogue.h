#ifndef PGMENU_BENCH_PTY_DIALOGUE_H_
#define PGMENU_BENCH_PTY_DIALOGUE_H_

// A command (pgmenu, or valgrind running it) on a pseudo-terminal of 24 by 80, read and
// typed at as a person would, for the benchmark's drivers.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

class PtyDialogue {
 public:
  // Starts `argv[0]` with the arguments after it; started() is false when it could not be.
  explicit PtyDialogue(char** argv) {
    winsize window{};
    window.ws_row = 24;
    window.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &window);
    if (pid_ == 0) {
      execvp(argv[0], argv);
      _exit(127);
    }
  }
  PtyDialogue(const PtyDialogue&) = delete;
  PtyDialogue& operator=(const PtyDialogue&) = delete;
  ~PtyDialogue() {
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0; }

  // Reads until `marker` has come; false after a minute or at the end.
  bool waitFor(const std::string& marker) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (seen_.find(marker) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 1000) <= 0) continue;
      char buffer[65536];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen_.append(buffer, static_cast<std::size_t>(n));
      // Only the end can still hold the start of a marker.
      if (seen_.size() > (1u << 20)) seen_.erase(0, seen_.size() - 4096);
    }
    seen_.erase(0, seen_.find(marker) + marker.size());
    return true;
  }

  void type(const std::string& keys) const {
    if (write(master_, keys.data(), keys.size()) < 0) std::perror("write");
  }

  // Waits for the menu, connects with 1, and waits for the menu again.
  bool connect() {
    bool ok = waitFor(kMenu);
    type("1\r");
    return ok && waitFor("Connection successful") && waitFor(kMenu);
  }

  // Chooses 7, reads what is left and waits for the command to end; its wait status.
  int chooseExit() {
    type("7\r");
    while (waitFor("\x01")) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    return status;
  }

  static constexpr const char* kMenu = "(1 - 7):";

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string seen_;  // What the program wrote since the last marker was found.
};

#endif  // PGMENU_BENCH_PTY_DIALOGUE_H_
