// The one owner of the terminal's modes (console/raw_mode_posix.h).
#include "console/raw_mode_posix.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/stop_signals.h"
#include "console/terminal.h"
#include "console/waiting_output.h"

bool HeldModes::keep(int fd) {
  release();
  if (fd < 0 || tcgetattr(fd, &modes_) != 0) return false;
  fd_ = fd;
  return true;
}

bool HeldModes::hold(int fd, cc_t min_bytes) {
  if (!keep(fd)) return false;
  if (setRaw(min_bytes)) return true;
  fd_ = -1;
  return false;
}

bool HeldModes::setRaw(cc_t min_bytes) const {
  if (!kept()) return false;
  const termios raw = rawModes(modes_, min_bytes);
  return tcsetattr(fd_, TCSANOW, &raw) == 0;
}

void HeldModes::giveBack() const {
  if (kept()) tcsetattr(fd_, TCSANOW, &modes_);
}

void HeldModes::release() {
  giveBack();
  fd_ = -1;
}

void HeldModes::suspendRaw(cc_t min_bytes) const {
  giveBack();
  suspendProgram();
  setRaw(min_bytes);
}

namespace {

// The terminal as it was at start-up; written once, before any handler could read it.
struct SavedTerminal {
  int in_fd = -1;
  int out_fd = -1;
  bool have_modes = false;
  termios modes{};
};
SavedTerminal saved_terminal;
bool bracketed_paste_on = false;

void writeAll(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void saveTerminal(std::FILE* in, std::FILE* out) {
  if (isTerminalStream(in)) {
    saved_terminal.in_fd = fileno(in);
    saved_terminal.have_modes = tcgetattr(saved_terminal.in_fd, &saved_terminal.modes) == 0;
  }
  if (isTerminalStream(out)) saved_terminal.out_fd = inheritedDescriptor(out);
  keepTerminalQueues();
}

void keepTerminalQueues() {
  const int fd = saved_terminal.in_fd;
  // From the background, setting the modes would stop the program (SIGTTOU).
  if (!saved_terminal.have_modes || tcgetpgrp(fd) != getpgrp()) return;
  termios modes{};
  if (tcgetattr(fd, &modes) != 0 || (modes.c_lflag & NOFLSH) != 0) return;
  modes.c_lflag |= NOFLSH;
  tcsetattr(fd, TCSANOW, &modes);
}

void noteBracketedPaste(bool on) { bracketed_paste_on = on; }

void restoreTerminal() {
  // A process in the background that changes its terminal is stopped by SIGTTOU, unless it
  // ignores that signal: ignored for as long as this takes.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, &before);
  if (saved_terminal.out_fd >= 0) {
    // TCOON alone resumes only what TCOOFF stopped, not output that Ctrl-S holds; after a
    // TCOOFF of its own it resumes both.
    tcflow(saved_terminal.out_fd, TCOOFF);
    tcflow(saved_terminal.out_fd, TCOON);
    if (bracketed_paste_on) {
      constexpr char kBracketedPasteOff[] = "\x1b[?2004l";
      writeAll(saved_terminal.out_fd, kBracketedPasteOff, sizeof kBracketedPasteOff - 1);
      bracketed_paste_on = false;
    }
  }
  if (saved_terminal.have_modes) {
    tcsetattr(saved_terminal.in_fd, TCSANOW, &saved_terminal.modes);
  }
  sigaction(SIGTTOU, &before, nullptr);
}
