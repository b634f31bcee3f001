#include <poll.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console/terminal.h"
#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define PGMENU_HAVE_FPURGE 1
#endif

namespace {

bool isTerminal(std::FILE* stream) {
  const int fd = fileno(stream);
  return fd >= 0 && isatty(fd) == 1;
}

}  // namespace

Console standardConsole() {
  return Console{stdin, stdout, stderr, isTerminal(stdin), isTerminal(stdout), isTerminal(stderr)};
}

// libpq reads the encoding of the locale's character type itself.
const char* terminalClientEncoding() { return "auto"; }

void discardTypeAhead(std::FILE* in) {
#ifdef PGMENU_HAVE_FPURGE
  __fpurge(in);
#endif
  tcflush(fileno(in), TCIFLUSH);
}

bool settleInput(std::FILE* in) {
  const int fd = fileno(in);
  // In canonical mode a part of a line is not readable yet: the wait sees every byte as
  // it comes only with the terminal in non-canonical mode, without echo, for its length.
  termios saved{};
  const bool have_mode = tcgetattr(fd, &saved) == 0;
  if (have_mode) {
    termios byte_mode = saved;
    byte_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    byte_mode.c_cc[VMIN] = 1;
    byte_mode.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &byte_mode);
  }
  bool more_than_line_ends = false;
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, kSettleMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1 || (waiting.revents & POLLIN) == 0) break;
    char chunk[512];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] != '\r' && chunk[i] != '\n') more_than_line_ends = true;
    }
  }
  if (have_mode) tcsetattr(fd, TCSANOW, &saved);
  return more_than_line_ends;
}
