#ifndef PGMENU_CONSOLE_RAW_MODE_POSIX_H_
#define PGMENU_CONSOLE_RAW_MODE_POSIX_H_

#include <termios.h>

// The terminal's modes have one owner, console/raw_mode_posix.cpp: the modes of start-up,
// saved once and given back on every way out (saveTerminal and restoreTerminal in
// console/terminal.h), and the modes that the program's own readers set for a while
// (HeldModes): the settle time, the pager's pause and its size request. The editor's raw
// mode inside a line is libedit's own; around its setup it too gives back what it found
// through HeldModes.

// The terminal's modes `modes` with each key given as it is typed: no line mode, no echo.
// The signal keys stay signals. A read waits for `min_bytes` bytes (VMIN); with 0 it
// returns at once.
inline termios rawModes(const termios& modes, cc_t min_bytes) {
  termios raw = modes;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = min_bytes;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// The modes a terminal had when they were kept, given back when it goes (or on release).
// Kept modes are set at once (TCSANOW).
class HeldModes {
 public:
  HeldModes() = default;
  HeldModes(const HeldModes&) = delete;
  HeldModes& operator=(const HeldModes&) = delete;
  ~HeldModes() { release(); }

  // Keeps the modes the terminal `fd` has now, to give them back. False where `fd` has
  // none (no terminal); nothing is kept then.
  bool keep(int fd);

  // Keeps the modes the terminal `fd` has now and sets them raw (rawModes, `min_bytes`).
  // False where they cannot be read or set; nothing is kept then.
  bool hold(int fd, cc_t min_bytes);

  // Sets the kept modes raw again (after a stop gave them back). False where none are
  // kept or they cannot be set.
  bool setRaw(cc_t min_bytes) const;

  // Sets the kept modes on the terminal again, still keeping them.
  void giveBack() const;

  // Gives the kept modes back and forgets them. Harmless where none are kept.
  void release();

  // Gives the kept modes back, stops the program as Ctrl-Z does (suspendProgram in
  // console/stop_signals.h), and once it goes on sets them raw again.
  void suspendRaw(cc_t min_bytes) const;

  bool kept() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  termios modes_{};
};

#endif  // PGMENU_CONSOLE_RAW_MODE_POSIX_H_
