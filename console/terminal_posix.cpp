#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/raw_mode_posix.h"
#include "console/stop_events.h"
#include "console/termcap_posix.h"
#include "console/terminal.h"
#include "console/terminal_facts.h"
#include "console/wait.h"
#include "console/waiting_output.h"
#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define PGMENU_HAVE_FPURGE 1
#endif

namespace {

// What the terminal database says of `name`; with no database loaded, every name is
// taken as described.
int describe(const char* name) {
  using Tgetent = int (*)(char*, const char*);
  if (termcapCall<Tgetent>("tgetent") == nullptr) return 1;
  return loadTerminalEntry(name);
}

// The capability `id` of the entry tgetent loaded, without its padding ("$<5>"); empty
// where the entry has none.
std::string capability(const char* id) {
  using Tgetstr = char* (*)(const char*, char**);
  const auto tgetstr = termcapCall<Tgetstr>("tgetstr");
  if (tgetstr == nullptr) return {};
  char area[512];
  char* at = area;
  const char* found = tgetstr(id, &at);
  if (found == nullptr) return {};
  std::string text;
  for (const char* c = found; *c != '\0'; ++c) {
    if (c[0] == '$' && c[1] == '<') {
      const char* end = std::strchr(c, '>');
      if (end != nullptr) {
        c = end;
        continue;
      }
    }
    text += *c;
  }
  return text;
}

// The positive number the environment variable `name` holds, or 0.
int sizeFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  return *end == '\0' && number > 0 && number <= 32767 ? static_cast<int>(number) : 0;
}

// The pause line's capabilities in the entry for `name`: reverse video (mr) with its end
// (me), both or neither, and the erasing of the line (ce).
PauseLook lookPauseLine(const char* name) {
  PauseLook look;
  if (loadTerminalEntry(name) != 1) return look;
  look.reverse = capability("mr");
  look.normal = capability("me");
  if (look.reverse.empty() || look.normal.empty()) {
    look.reverse.clear();
    look.normal.clear();
  }
  look.erase_line = capability("ce");
  return look;
}

}  // namespace

int loadTerminalEntry(const char* term) {
  using Tgetent = int (*)(char*, const char*);
  const auto tgetent = termcapCall<Tgetent>("tgetent");
  // The entry as tgetent of old copied it; the databases of today keep their own.
  char entry[2048];
  if (tgetent == nullptr || term == nullptr) return -1;
  const int got = tgetent(entry, term);
  return got == 1 ? 1 : got == 0 ? 0 : -1;
}

bool descriptorIsTerminal(int fd) {
  const TerminalFacts& facts = terminalFacts();
  switch (fd) {
    case STDIN_FILENO:
      return facts.in_is_terminal;
    case STDOUT_FILENO:
      return facts.out_is_terminal;
    case STDERR_FILENO:
      return facts.err_is_terminal;
    default:
      return isatty(fd) == 1;
  }
}

bool isTerminalStream(std::FILE* stream) {
  const int fd = inheritedDescriptor(stream);
  return fd >= 0 && descriptorIsTerminal(fd);
}

TerminalProbe platformTerminalProbe() {
  TerminalProbe probe;
  probe.in_is_terminal = isatty(STDIN_FILENO) == 1;
  probe.out_is_terminal = isatty(STDOUT_FILENO) == 1;
  probe.err_is_terminal = isatty(STDERR_FILENO) == 1;
  probe.term = std::getenv("TERM");
  probe.describe = describe;
  probe.pause_look = lookPauseLine;
  winsize window{};
  if (probe.out_is_terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0) {
    probe.reported = {window.ws_row, window.ws_col};
  }
  probe.environment = {sizeFromEnvironment("LINES"), sizeFromEnvironment("COLUMNS")};
  return probe;
}

void claimStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as those below it are open.
    const int null_device = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_device >= 0 && null_device != fd) {
      dup2(null_device, fd);
      close(null_device);
    }
  }
}

Console standardConsole() {
  probeTerminal();
  const TerminalFacts& facts = terminalFacts();
  Console console{
      stdin, stdout, stderr, facts.in_is_terminal, facts.out_is_terminal, facts.err_is_terminal};
  // Output and errors go through streams that wait for room in the one wait
  // (console/waiting_output.h). With the GNU C library the standard streams become those
  // streams too, so that whatever else writes to them (libpq's warnings) waits there as
  // well.
  if (std::FILE* out = openWaitingStream(STDOUT_FILENO)) {
    console.out = out;
#ifdef __GLIBC__
    stdout = out;
#endif
  } else if (console.out_is_terminal) {
    // Written only where the program flushes it, through the one wait (flushToTerminal).
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  }
  if (std::FILE* err = openWaitingStream(STDERR_FILENO)) {
    console.err = err;
#ifdef __GLIBC__
    stderr = err;
#endif
  } else if (console.err_is_terminal) {
    std::setvbuf(stderr, nullptr, _IOFBF, BUFSIZ);
  }
  return console;
}

void takeTerminalLocale() { std::setlocale(LC_CTYPE, ""); }

bool terminalLocaleIsPlain() {
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  return locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}

const char* terminalClientEncoding() {
  if (terminalLocaleIsPlain()) return "UTF8";
  return clientEncodingOfCodeset(nl_langinfo(CODESET));
}

void discardTypeAhead(std::FILE* in) {
#ifdef PGMENU_HAVE_FPURGE
  __fpurge(in);
#endif
  tcflush(fileno(in), TCIFLUSH);
}

void writeText(std::FILE* stream, bool /*is_terminal*/, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

int writeOutput(std::FILE* out, const char* text, std::size_t length, std::size_t* written) {
  if (isWaitingStream(out) || !isTerminalStream(out)) {
    return writeGivingUpOnStop(out, text, length, written);
  }
  return writeToTerminal(out, text, length, written);
}

void flushToTerminal(std::FILE* stream) {
  if (isWaitingStream(stream)) {
    std::fflush(stream);
    return;
  }
  const int fd = fileno(stream);
  for (;;) {
    const WaitResult ready =
        waitFor(fd, WaitDirection::kWrite, endSignal() != 0 ? Clock::now() : kNoDeadline);
    if (ready == WaitResult::kReady) {
      std::fflush(stream);
      break;
    }
    if (ready == WaitResult::kDeadline) break;
  }
  // The wait took the wake-up: what woke it and was not acted on here is for the next
  // wait to see.
  if (stopEventPending()) wakeMainFlow();
}

int writeToTerminal(std::FILE* out, const char* text, std::size_t length, std::size_t* written) {
  if (isWaitingStream(out)) return writeGivingUpOnStop(out, text, length, written);
  std::size_t taken = 0;
  if (written != nullptr) *written = 0;
  flushToTerminal(out);
  if (std::ferror(out) != 0) return EIO;
  const int fd = fileno(out);
  while (taken < length) {
    const WaitResult ready = waitFor(fd, WaitDirection::kWrite, kNoDeadline);
    if (ready == WaitResult::kWoken) {
      if (stopEventPending()) break;
      continue;
    }
    const ssize_t n =
        write(fd, text + taken, pieceLength(text + taken, length - taken, kTerminalPiece));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (written != nullptr) *written = taken;
      return errno;
    }
    taken += static_cast<std::size_t>(n);
  }
  if (written != nullptr) *written = taken;
  return 0;
}

bool discardPendingOutput(std::FILE* out) {
#ifdef PGMENU_HAVE_FPURGE
  __fpurge(out);
#endif
  if (!isTerminalStream(out)) return false;
  // How much of the queue reached the screen is not known (a pseudo-terminal counts none
  // as queued, yet drops what its reader has not taken).
  tcflush(inheritedDescriptor(out), TCOFLUSH);
  return true;
}

Settled settleInput(std::FILE* in) {
  const int fd = fileno(in);
  // In canonical mode a part of a line is not readable yet: the wait sees every byte as
  // it comes only with the terminal in non-canonical mode, without echo, for its length.
  HeldModes byte_mode;
  byte_mode.hold(fd, 1);
  Settled settled = Settled::kQuiet;
  Deadline quiet_until = deadlineIn(kSettleMilliseconds);
  for (;;) {
    const WaitResult ready = waitFor(fd, WaitDirection::kRead, quiet_until);
    if (ready == WaitResult::kDeadline) break;
    if (ready == WaitResult::kWoken) {
      if (takeReadBreak(StopPhase::kSettle, true) == ReadBreak::kNone) continue;
      settled = Settled::kInterrupted;
      break;
    }
    char chunk[512];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] != '\r' && chunk[i] != '\n' && settled == Settled::kQuiet) {
        settled = Settled::kMoreInput;
      }
    }
    quiet_until = deadlineIn(kSettleMilliseconds);
  }
  byte_mode.release();
  return settled;
}

ReadBreak waitForInput(std::FILE* in, bool is_terminal, StopPhase phase) {
  const int fd = fileno(in);
  if (fd < 0) return ReadBreak::kNone;
#ifdef __GLIBC__
  // What the stream has buffered, a character put back included.
  if (in->_IO_read_ptr < in->_IO_read_end) return ReadBreak::kNone;
#endif
  for (;;) {
    if (waitFor(fd, WaitDirection::kRead, kNoDeadline) != WaitResult::kWoken) {
      return ReadBreak::kNone;
    }
    const ReadBreak why = takeReadBreak(phase, is_terminal);
    if (why != ReadBreak::kNone) return why;
  }
}

bool streamHoldsInput(std::FILE* in) {
#ifdef __GLIBC__
  return in->_IO_read_ptr < in->_IO_read_end;
#else
  static_cast<void>(in);
  return false;
#endif
}

bool bufferedLineHolds(std::FILE* in, char byte) {
#ifdef __GLIBC__
  for (const char* c = in->_IO_read_ptr; c < in->_IO_read_end && *c != '\n'; ++c) {
    if (*c == byte) return true;
  }
#else
  static_cast<void>(in);
  static_cast<void>(byte);
#endif
  return false;
}

bool terminalEchoesLineEnds(std::FILE* in) {
  termios modes{};
  if (tcgetattr(fileno(in), &modes) != 0) return false;
  return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & (ECHO | ECHONL)) != 0;
}

bool terminalEchoesControlKeys(std::FILE* in) {
  termios modes{};
  if (tcgetattr(fileno(in), &modes) != 0) return false;
  return (modes.c_lflag & ISIG) != 0 && (modes.c_lflag & ECHO) != 0 &&
         (modes.c_lflag & ECHOCTL) != 0;
}

int getInputByte(std::FILE* in, bool /*is_terminal*/) { return std::getc(in); }

ReadBreak breakOfEmptyRead(bool /*is_terminal*/, StopPhase /*phase*/) { return ReadBreak::kNone; }
