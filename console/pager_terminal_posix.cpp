#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "console/pager_terminal.h"
#include "console/raw_mode_posix.h"
#include "console/stop_events.h"
#include "console/stop_signals.h"
#include "console/termcap_posix.h"
#include "console/terminal.h"
#include "console/terminal_facts.h"
#include "console/wait.h"
#include "console/waiting_output.h"

bool pagingWanted(const Console& console) {
  const char* pager = std::getenv("PGMENU_PAGER");
  return console.in_is_terminal && console.out_is_terminal && terminalFacts().term_draws &&
         (pager == nullptr || std::strcmp(pager, "off") != 0);
}

namespace {

constexpr int kDefaultRows = 24;
constexpr int kDefaultColumns = 80;

// True once the terminal has not answered a cursor position request in time: it is not
// asked again until a resize.
bool left_unanswered = false;

// Reads a cursor position report, ESC [ rows ; columns R, a byte at a time.
class ReportReader {
 public:
  enum class Took {
    kNo,    // The byte is not part of a report; nor are those taken before it (takePending).
    kPart,  // Taken, as part of what may be a report.
    kDone,  // The report is complete: size() holds it.
  };

  Took feed(char c) {
    const bool digit = c >= '0' && c <= '9';
    switch (state_) {
      case 0:
        if (c != '\x1b') return Took::kNo;
        state_ = 1;
        break;
      case 1:
        if (c != '[') return fail();
        state_ = 2;
        break;
      case 2:
      case 3:
        if (digit) {
          size_.rows = add(size_.rows, c);
          state_ = 3;
        } else if (c == ';' && state_ == 3) {
          state_ = 4;
        } else {
          return fail();
        }
        break;
      default:
        if (digit) {
          size_.columns = add(size_.columns, c);
          state_ = 5;
        } else if (c == 'R' && state_ == 5) {
          state_ = 0;
          pending_.clear();
          return Took::kDone;
        } else {
          return fail();
        }
        break;
    }
    pending_ += c;
    return Took::kPart;
  }

  // The bytes taken as a possible report that turned out to be none.
  std::string takePending() {
    std::string bytes;
    bytes.swap(pending_);
    return bytes;
  }

  const WindowSize& size() const { return size_; }

 private:
  static int add(int number, char digit) {
    return number > 100000 ? number : number * 10 + (digit - '0');
  }
  Took fail() {
    state_ = 0;
    size_ = {};
    return Took::kNo;
  }

  int state_ = 0;
  WindowSize size_;
  std::string pending_;
};

// How many bytes a read of the terminal in raw mode waits for (VMIN): held quiet for an
// answer, none; at the pause, a key.
constexpr cc_t kQuiet = 0;
constexpr cc_t kKeys = 1;

}  // namespace

struct PagerWindow::Late {
  int fd = -1;
  Deadline until = kNoDeadline;
  HeldModes modes;
  ReportReader reader;

  // Holds the terminal quiet, keeping the modes it has now to give back.
  void hold() {
    if (!modes.kept()) modes.hold(fd, kQuiet);
  }
  void release() { modes.release(); }
};

namespace {

enum class Asked { kAnswered, kUnanswered, kBroken };

// Asks the terminal for the cursor's position far right and down: the window's size.
// What else is typed meanwhile is dropped. Where no answer came in time, `late` is made.
Asked askTerminal(std::FILE* in, std::FILE* out, WindowSize& answer,
                  std::unique_ptr<PagerWindow::Late>& late) {
  const int fd = fileno(in);
  HeldModes quiet;
  if (!quiet.hold(fd, kQuiet)) return Asked::kBroken;
  // Save the cursor, move it as far right and down as it goes, ask where it is, restore.
  constexpr char kRequest[] =
      "\x1b"
      "7"
      "\x1b[999C\x1b[999B\x1b[6n\x1b"
      "8";
  const Deadline asked = Clock::now();
  ReportReader reader;
  Asked outcome = Asked::kUnanswered;
  if (writeToTerminal(out, kRequest, sizeof kRequest - 1) != 0) outcome = Asked::kBroken;
  const Deadline deadline = asked + std::chrono::milliseconds(kCursorAnswerMilliseconds);
  while (outcome == Asked::kUnanswered) {
    // A stop ends the wait at once: the flow takes it.
    if (waitFor(fd, WaitDirection::kRead, deadline) != WaitResult::kReady) break;
    char bytes[64];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      outcome = Asked::kBroken;
      break;
    }
    for (ssize_t i = 0; i < n && outcome == Asked::kUnanswered; ++i) {
      // What else is typed meanwhile is dropped, and so are bytes after the answer.
      const ReportReader::Took took = reader.feed(bytes[i]);
      if (took == ReportReader::Took::kDone) outcome = Asked::kAnswered;
      if (took == ReportReader::Took::kNo) reader.takePending();
    }
  }
  quiet.release();
  if (outcome == Asked::kAnswered) {
    answer = reader.size();
  } else if (outcome == Asked::kUnanswered) {
    late = std::make_unique<PagerWindow::Late>();
    late->fd = fd;
    late->until = asked + std::chrono::milliseconds(kLateAnswerMilliseconds);
    late->reader = std::move(reader);
    if (Clock::now() >= deadline) left_unanswered = true;
  }
  return outcome;
}

}  // namespace

PagerWindow::PagerWindow(std::FILE* in, std::FILE* out) : in_(in), out_(out) {
  measure();
  // Until a late answer has come, the terminal neither echoes it nor gathers it into a
  // line while the rows pour.
  if (late_) late_->hold();
}

PagerWindow::~PagerWindow() {
  if (!late_) return;
  // The rest of the time a late answer may take is waited out, and what comes is dropped.
  late_->hold();
  while (Clock::now() < late_->until) {
    if (waitFor(late_->fd, WaitDirection::kRead, late_->until) != WaitResult::kReady) break;
    char bytes[64];
    const ssize_t n = read(late_->fd, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bool done = false;
    for (ssize_t i = 0; i < n && !done; ++i) {
      done = late_->reader.feed(bytes[i]) == ReportReader::Took::kDone;
    }
    if (done) break;
  }
  late_->release();
}

void PagerWindow::measure() {
  // The terminal's report, or else LINES and COLUMNS (TerminalFacts::size).
  size_ = terminalFacts().size;
  if (size_.rows > 0 && size_.columns > 0) return;
  WindowSize answer;
  if ((size_.rows <= 0 || size_.columns <= 0) && !left_unanswered && !late_ &&
      askTerminal(in_, out_, answer, late_) == Asked::kAnswered) {
    if (size_.rows <= 0) size_.rows = answer.rows;
    if (size_.columns <= 0) size_.columns = answer.columns;
  }
  if (size_.rows <= 0) size_.rows = kDefaultRows;
  if (size_.columns <= 0) size_.columns = kDefaultColumns;
}

void PagerWindow::measureAfterResize() {
  left_unanswered = false;
  measure();
}

void PagerWindow::releaseModes() {
  if (late_) late_->release();
}

void PagerWindow::holdModes() {
  if (late_) late_->hold();
}

void PagerWindow::dropLateAnswer(std::string& keys) {
  if (!late_) return;
  std::string kept;
  bool done = false;
  for (const char c : keys) {
    if (done) {
      kept += c;
      continue;
    }
    const ReportReader::Took took = late_->reader.feed(c);
    if (took == ReportReader::Took::kDone) {
      done = true;
    } else if (took == ReportReader::Took::kNo) {
      kept += late_->reader.takePending();
      if (late_->reader.feed(c) == ReportReader::Took::kNo) kept += c;
    }
  }
  // What may still be the start of an answer is kept back until the next keys tell.
  if (done || Clock::now() >= late_->until) {
    if (!done) kept += late_->reader.takePending();
    late_->release();
    late_.reset();
  }
  keys.swap(kept);
}

PauseLook pauseLook() { return terminalFacts().pause_look; }

struct KeyMode::State {
  int fd = -1;
  HeldModes modes;
  std::optional<JobHandlers> job_control;
};

KeyMode::KeyMode(std::FILE* in) : state_(std::make_unique<State>()) {
  state_->fd = fileno(in);
  state_->modes.keep(state_->fd);
  state_->job_control.emplace();
  state_->modes.setRaw(kKeys);
}

KeyMode::~KeyMode() {
  state_->modes.release();
  state_->job_control.reset();
  dropJobControl();  // What came for the pause is not for whoever reads next.
}

int KeyMode::descriptor() const { return state_->fd; }

std::size_t KeyMode::readKeys(char* to, std::size_t size) const {
  for (;;) {
    const ssize_t n = read(state_->fd, to, size);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

void KeyMode::suspend() const { state_->modes.suspendRaw(kKeys); }
