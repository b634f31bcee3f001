#ifndef PGMENU_CONSOLE_RAW_MODE_POSIX_H_
#define PGMENU_CONSOLE_RAW_MODE_POSIX_H_

#include <termios.h>

// The terminal's modes `modes` with each key given as it is typed: no line mode, no echo.
// The signal keys stay signals. A read waits for `min_bytes` bytes (VMIN); with 0 it
// returns at once. The settle time, the pager's pause and its size request all read the
// terminal so; the editor's raw mode is libedit's own.
inline termios rawModes(const termios& modes, cc_t min_bytes) {
  termios raw = modes;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = min_bytes;
  raw.c_cc[VTIME] = 0;
  return raw;
}

#endif  // PGMENU_CONSOLE_RAW_MODE_POSIX_H_
