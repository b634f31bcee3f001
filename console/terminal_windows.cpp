#include "console/terminal_windows.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "console/stop_events.h"
#include "console/terminal.h"
#include "console/terminal_facts.h"
#include "console/wait.h"
#include "console/wait_windows.h"

namespace {

// The console behind the descriptor `fd`, or null when it is a pipe, a file or a device
// other than a console (the NUL device is a character device too).
HANDLE consoleOfDescriptor(int fd) {
  if (fd < 0 || _isatty(fd) == 0) return nullptr;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

// The console behind `stream`, or null when `stream` is a pipe or a file. For the standard
// streams the probe decided it (the terminal's facts); any other is asked of the system.
HANDLE consoleOf(std::FILE* stream) {
  const TerminalFacts& facts = terminalFacts();
  const bool standard = stream == stdin || stream == stdout || stream == stderr;
  if (!facts.probed || !standard) return consoleOfDescriptor(_fileno(stream));
  const bool console = stream == stdin    ? facts.in_is_terminal
                       : stream == stdout ? facts.out_is_terminal
                                          : facts.err_is_terminal;
  return console ? reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))) : nullptr;
}

}  // namespace

void claimStandardStreams() {}

TerminalProbe platformTerminalProbe() {
  TerminalProbe probe;
  probe.in_is_terminal = consoleOfDescriptor(_fileno(stdin)) != nullptr;
  probe.out_is_terminal = consoleOfDescriptor(_fileno(stdout)) != nullptr;
  probe.err_is_terminal = consoleOfDescriptor(_fileno(stderr)) != nullptr;
  probe.term = std::getenv("TERM");
  return probe;
}

Console standardConsole() {
  probeTerminal();
  const TerminalFacts& facts = terminalFacts();
  return Console{
      stdin, stdout, stderr, facts.in_is_terminal, facts.out_is_terminal, facts.err_is_terminal};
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

bool terminalLocaleIsPlain() { return false; }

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

Settled settleInput(std::FILE* in) {
  HANDLE console = consoleOf(in);
  if (console == nullptr) return Settled::kQuiet;
  // Keys typed (or pasted) and not read yet wait in the console as key events; the console
  // handle is signalled while any event waits.
  Settled settled = Settled::kQuiet;
  while (WaitForSingleObject(console, kSettleMilliseconds) == WAIT_OBJECT_0) {
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (ReadConsoleInputW(console, records, 64, &count) == 0) break;
    for (DWORD i = 0; i < count; ++i) {
      if (records[i].EventType != KEY_EVENT || records[i].Event.KeyEvent.bKeyDown == 0) continue;
      const wchar_t c = records[i].Event.KeyEvent.uChar.UnicodeChar;
      if (c != 0 && c != L'\r' && c != L'\n') settled = Settled::kMoreInput;
    }
  }
  if (stopEventPending() && takeReadBreak(StopPhase::kSettle, true) != ReadBreak::kNone) {
    return Settled::kInterrupted;
  }
  return settled;
}

// The console's own line editing reads the console (ReadConsole, which returns at Enter, or
// empty at Ctrl-C); a pipe cannot be waited on together with the wake-up. Either way the
// read itself waits.
ReadBreak waitForInput(std::FILE* /*in*/, bool /*is_terminal*/, StopPhase /*phase*/) {
  return ReadBreak::kNone;
}

bool streamHoldsInput(std::FILE* /*in*/) { return false; }

bool bufferedLineHolds(std::FILE* /*in*/, char /*byte*/) { return false; }

// The console echoes no Ctrl-C.
bool terminalEchoesControlKeys(std::FILE* /*in*/) { return false; }

bool terminalEchoesLineEnds(std::FILE* in) {
  HANDLE console = consoleOf(in);
  DWORD mode = 0;
  if (console == nullptr || GetConsoleMode(console, &mode) == 0) return false;
  return (mode & ENABLE_LINE_INPUT) != 0 && (mode & ENABLE_ECHO_INPUT) != 0;
}

int getInputByte(std::FILE* in, bool is_terminal) {
  if (is_terminal) return std::getc(in);
  const PipeRead marked;
  return std::getc(in);
}

ReadBreak breakOfEmptyRead(bool is_terminal, StopPhase phase) {
  if (!is_terminal) return ReadBreak::kNone;
  // Ctrl-C ends the console's read before the control handler has run on its own thread:
  // an empty read is the end of input only when no Ctrl-C comes in a moment.
  constexpr int kHandlerMilliseconds = 200;
  if (!stopEventPending()) waitFor(-1, WaitDirection::kRead, deadlineIn(kHandlerMilliseconds));
  return takeReadBreak(phase, true);
}

namespace {

struct SavedModes {
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  DWORD in_mode = 0;
  DWORD out_mode = 0;
};
SavedModes saved_modes;

}  // namespace

void saveTerminal(std::FILE* in, std::FILE* out) {
  saved_modes.in = consoleOf(in);
  saved_modes.out = consoleOf(out);
  if (saved_modes.in != nullptr) GetConsoleMode(saved_modes.in, &saved_modes.in_mode);
  if (saved_modes.out != nullptr) GetConsoleMode(saved_modes.out, &saved_modes.out_mode);
}

void noteBracketedPaste(bool /*on*/) {}

// The console drops nothing on Ctrl-C or Ctrl-Break.
void keepTerminalQueues() {}

void restoreTerminal() {
  if (saved_modes.in != nullptr) SetConsoleMode(saved_modes.in, saved_modes.in_mode);
  if (saved_modes.out != nullptr) SetConsoleMode(saved_modes.out, saved_modes.out_mode);
}

bool isTerminalStream(std::FILE* stream) { return consoleOf(stream) != nullptr; }

int writeToTerminal(std::FILE* out, const char* text, std::size_t length, std::size_t* written) {
  // The bytes go to the console as they are, which reads them in its output code page. The
  // C runtime would first take each byte for a character of its own "C" locale (under Wine
  // it writes C3 A9 at code page 65001 as "Ã©").
  HANDLE console = consoleOf(out);
  std::size_t taken = 0;
  if (written != nullptr) *written = 0;
  errno = 0;
  if (std::fflush(out) != 0) return errno != 0 ? errno : EIO;
  if (console == nullptr) {
    taken = std::fwrite(text, 1, length, out);
    if (written != nullptr) *written = taken;
    if (taken != length) return errno != 0 ? errno : EIO;
    return 0;
  }
  while (taken < length) {
    DWORD piece_written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(length - taken, 1U << 20));
    if (WriteFile(console, text + taken, piece, &piece_written, nullptr) == 0 ||
        piece_written == 0) {
      if (written != nullptr) *written = taken;
      return EIO;
    }
    taken += piece_written;
  }
  if (written != nullptr) *written = taken;
  return 0;
}

int writeOutput(std::FILE* out, const char* text, std::size_t length, std::size_t* written) {
  return writeToTerminal(out, text, length, written);
}

void writeText(std::FILE* stream, bool is_terminal, const std::string& text) {
  if (is_terminal) {
    writeToTerminal(stream, text.data(), text.size());
  } else {
    std::fwrite(text.data(), 1, text.size(), stream);
  }
}

void flushToTerminal(std::FILE* stream) { std::fflush(stream); }

bool discardPendingOutput(std::FILE* /*out*/) { return false; }
