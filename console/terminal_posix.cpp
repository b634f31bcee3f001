#include <poll.h>
#include <termios.h>
#include <unistd.h>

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

bool moreInputWaiting(std::FILE* in) {
  pollfd waiting{fileno(in), POLLIN, 0};
  return poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
}
