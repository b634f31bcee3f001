#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "console/terminal.h"
#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define PGMENU_HAVE_FPURGE 1
#endif

bool isInteractive(std::FILE* in) {
  const int fd = fileno(in);
  return fd >= 0 && isatty(fd) == 1;
}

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
