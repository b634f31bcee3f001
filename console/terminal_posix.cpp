#include <langinfo.h>
#include <poll.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <iterator>
#include <string>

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

void takeTerminalLocale() { std::setlocale(LC_CTYPE, ""); }

const char* terminalClientEncoding() {
  // The C libraries spell a character set in several ways ("UTF-8", "utf8", "ISO8859-1",
  // "ISO-8859-1"): names are compared in capitals, without dashes and underscores.
  struct Known {
    const char* codeset;
    // cppcheck-suppress unusedStructMember
    const char* encoding;
  };
  static constexpr Known kEncodings[] = {
      {"UTF8", "UTF8"},
      {"ANSIX3.41968", "SQL_ASCII"},
      {"USASCII", "SQL_ASCII"},
      {"ASCII", "SQL_ASCII"},
      {"ISO88591", "LATIN1"},
      {"ISO88592", "LATIN2"},
      {"ISO88593", "LATIN3"},
      {"ISO88594", "LATIN4"},
      {"ISO88599", "LATIN5"},
      {"ISO885910", "LATIN6"},
      {"ISO885913", "LATIN7"},
      {"ISO885914", "LATIN8"},
      {"ISO885915", "LATIN9"},
      {"ISO885916", "LATIN10"},
      {"ISO88595", "ISO_8859_5"},
      {"ISO88596", "ISO_8859_6"},
      {"ISO88597", "ISO_8859_7"},
      {"ISO88598", "ISO_8859_8"},
      {"KOI8R", "KOI8R"},
      {"KOI8U", "KOI8U"},
      {"CP1250", "WIN1250"},
      {"CP1251", "WIN1251"},
      {"CP1252", "WIN1252"},
      {"CP1253", "WIN1253"},
      {"CP1254", "WIN1254"},
      {"CP1255", "WIN1255"},
      {"CP1256", "WIN1256"},
      {"CP1257", "WIN1257"},
      {"CP1258", "WIN1258"},
      {"CP866", "WIN866"},
      {"IBM866", "WIN866"},
      {"TIS620", "WIN874"},
      {"CP874", "WIN874"},
      {"EUCJP", "EUC_JP"},
      {"EUCKR", "EUC_KR"},
      {"EUCCN", "EUC_CN"},
      {"GB2312", "EUC_CN"},
      {"EUCTW", "EUC_TW"},
      {"GBK", "GBK"},
      {"CP936", "GBK"},
      {"GB18030", "GB18030"},
      {"BIG5", "BIG5"},
      {"CP950", "BIG5"},
      {"SHIFTJIS", "SJIS"},
      {"SJIS", "SJIS"},
      {"CP932", "SJIS"},
      {"EUCJISX0213", "EUC_JIS_2004"},
      {"SHIFTJISX0213", "SHIFT_JIS_2004"},
      {"CP949", "UHC"},
      {"JOHAB", "JOHAB"},
  };
  std::string codeset;
  for (const char* c = nl_langinfo(CODESET); c != nullptr && *c != '\0'; ++c) {
    if (*c != '-' && *c != '_') {
      codeset += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
  }
  const auto* found = std::find_if(std::begin(kEncodings), std::end(kEncodings),
                                   [&codeset](const Known& k) { return codeset == k.codeset; });
  return found != std::end(kEncodings) ? found->encoding : "";
}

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
