#include "console/terminal_windows.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <iterator>

#include "console/terminal.h"

namespace {

// The console behind `stream`, or null when `stream` is a pipe or a file.
HANDLE consoleOf(std::FILE* stream) {
  const int fd = _fileno(stream);
  if (fd < 0 || _isatty(fd) == 0) return nullptr;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

}  // namespace

Console standardConsole() {
  return Console{stdin,
                 stdout,
                 stderr,
                 consoleOf(stdin) != nullptr,
                 consoleOf(stdout) != nullptr,
                 consoleOf(stderr) != nullptr};
}

const char* clientEncodingOfCodePage(unsigned code_page) {
  struct Known {
    unsigned code_page;
    // cppcheck-suppress unusedStructMember
    const char* encoding;
  };
  static constexpr Known kEncodings[] = {
      {65001, "UTF8"},   {1250, "WIN1250"}, {1251, "WIN1251"}, {1252, "WIN1252"},
      {1253, "WIN1253"}, {1254, "WIN1254"}, {1255, "WIN1255"}, {1256, "WIN1256"},
      {1257, "WIN1257"}, {1258, "WIN1258"}, {866, "WIN866"},   {874, "WIN874"},
      {932, "SJIS"},     {936, "GBK"},      {949, "UHC"},      {950, "BIG5"},
  };
  const auto* found =
      std::find_if(std::begin(kEncodings), std::end(kEncodings),
                   [code_page](const Known& k) { return k.code_page == code_page; });
  return found != std::end(kEncodings) ? found->encoding : nullptr;
}

void takeTerminalLocale() {}

const char* terminalClientEncoding() {
  // Typed text comes in the input code page and is shown in the output one; only when the
  // two agree is there one encoding to name.
  const UINT input = GetConsoleCP();
  if (input == 0 || input != GetConsoleOutputCP()) return "";
  const char* encoding = clientEncodingOfCodePage(input);
  return encoding != nullptr ? encoding : "";
}

void discardTypeAhead(std::FILE* in) {
  // The C runtime of this program (msvcrt) empties an input stream's buffer on fflush.
  std::fflush(in);
  if (HANDLE console = consoleOf(in)) FlushConsoleInputBuffer(console);
}

bool settleInput(std::FILE* in) {
  HANDLE console = consoleOf(in);
  if (console == nullptr) return false;
  // Keys typed (or pasted) and not read yet wait in the console as key events; the console
  // handle is signalled while any event waits.
  bool more_than_line_ends = false;
  while (WaitForSingleObject(console, kSettleMilliseconds) == WAIT_OBJECT_0) {
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (ReadConsoleInputW(console, records, 64, &count) == 0) break;
    for (DWORD i = 0; i < count; ++i) {
      if (records[i].EventType != KEY_EVENT || records[i].Event.KeyEvent.bKeyDown == 0) continue;
      const wchar_t c = records[i].Event.KeyEvent.uChar.UnicodeChar;
      if (c != 0 && c != L'\r' && c != L'\n') more_than_line_ends = true;
    }
  }
  return more_than_line_ends;
}
