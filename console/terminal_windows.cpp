#include <io.h>
#include <windows.h>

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
