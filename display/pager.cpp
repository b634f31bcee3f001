#include "display/pager.h"

#include <cstring>

#include "console/terminal.h"
#include "display/printable_ascii.h"

std::vector<PagerKey> pagerKeysOf(const char* bytes, std::size_t length) {
  std::vector<PagerKey> keys;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = bytes[i];
    if (c == ' ') {
      keys.push_back(PagerKey::kNextPage);
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < length && bytes[i + 1] == '\n') ++i;
      keys.push_back(PagerKey::kNextRow);
    } else if (c == 'G') {
      keys.push_back(PagerKey::kAll);
    } else if (c == 'q' || c == '\x03') {
      keys.push_back(PagerKey::kStop);
    } else if (c == '\x1b' && i + 1 < length && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
      // A key's escape sequence: ESC [ or ESC O, parameters, and a final byte.
      std::size_t end = i + 2;
      while (end < length && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
      const std::string sequence(bytes + i, end < length ? end + 1 - i : length - i);
      const bool is_end = sequence == "\x1b[F" || sequence == "\x1bOF" || sequence == "\x1b[4~" ||
                          sequence == "\x1b[8~";
      keys.push_back(is_end ? PagerKey::kAll : PagerKey::kOther);
      i = end;
    } else {
      keys.push_back(PagerKey::kOther);
    }
  }
  return keys;
}

int screenLinesOf(std::size_t columns, int width) {
  if (columns == 0 || width <= 0) return 1;
  const auto w = static_cast<std::size_t>(width);
  return static_cast<int>((columns + w - 1) / w);
}

Pager::Pager(std::FILE* in, std::FILE* out, int encoding, const char* terminal_encoding,
             WindowSize window, PauseLook look)
    : in_(in),
      out_(out),
      widths_(encoding, 1, true, terminal_encoding),
      window_(window),
      look_(std::move(look)),
      room_(window.rows - 1) {}

int Pager::take(void* pager, const char* text, std::size_t length) {
  auto& self = *static_cast<Pager*>(pager);
  switch (self.state_) {
    case State::kDropped:
      break;
    case State::kAll:
      self.write(text, length);
      break;
    case State::kShowing:
    case State::kPaused:
      self.held_.append(text, length);
      if (self.state_ == State::kShowing) self.pump();
      break;
  }
  return self.takeUnreportedError();
}

int Pager::takeUnreportedError() {
  if (write_error_ == 0 || error_returned_) return 0;
  error_returned_ = true;
  return write_error_;
}

int Pager::linesOf(const char* text, std::size_t length) const {
  const std::size_t columns =
      PrintableAscii::all(text, length) ? length : widths_.columnsOf(text, length);
  return screenLinesOf(columns, window_.columns);
}

void Pager::pump() {
  // held_[held_from_, run_end) fits the page and is written at once.
  std::size_t run_end = held_from_;
  while (state_ == State::kShowing) {
    const std::size_t line_end = held_.find('\n', run_end);
    if (line_end == std::string::npos) break;  // The rest of the line has not come yet.
    const char* start = held_.data() + run_end;
    const std::size_t length = line_end - run_end;
    const int lines = linesOf(start, length);
    // The names and the empty line after them always begin the first page; a row longer
    // than a page is shown whole on a page of its own.
    const bool is_row = lines_seen_ >= 2;
    const bool fits = !is_row || !page_has_row_ || (!one_row_ && lines <= room_);
    if (!fits) {
      write(held_.data() + held_from_, run_end - held_from_);
      held_from_ = run_end;
      pause();
      break;
    }
    if (lines_seen_ == 0) header_.assign(start, length + 1);
    ++lines_seen_;
    room_ -= lines;
    if (is_row) page_has_row_ = true;
    run_end += length + 1;
  }
  if (run_end > held_from_) {
    write(held_.data() + held_from_, run_end - held_from_);
    held_from_ = run_end;
  }
  if (held_from_ == held_.size()) {
    held_.clear();
    held_from_ = 0;
  } else if (held_from_ >= (std::size_t{1} << 16) && held_from_ >= held_.size() / 2) {
    held_.erase(0, held_from_);
    held_from_ = 0;
  }
}

void Pager::pause() {
  state_ = State::kPaused;
  if (!keys_) keys_.emplace(in_);
  waiting_shown_ = full();
  // What was typed while the rows poured was typed before the person saw the pause; what
  // is typed once it shows is for it.
  discardTypeAhead(in_);
  drawPauseLine();
}

std::size_t Pager::pauseLineLength() const {
  // Never as wide as the window: a line that wrapped would push the page's first line off
  // the screen, and its erase would leave the wrapped part.
  const std::size_t length = std::strlen(waiting_shown_ ? kPauseLineWaiting : kPauseLine);
  const auto room = static_cast<std::size_t>(window_.columns > 1 ? window_.columns - 1 : 1);
  return length < room ? length : room;
}

void Pager::drawPauseLine() {
  write(look_.reverse);
  write(waiting_shown_ ? kPauseLineWaiting : kPauseLine, pauseLineLength());
  write(look_.normal);
}

void Pager::erasePauseLine() {
  if (!look_.erase_line.empty()) {
    write("\r", 1);
    write(look_.erase_line);
    return;
  }
  write("\r", 1);
  write(std::string(pauseLineLength(), ' '));
  write("\r", 1);
}

void Pager::noteFull() {
  if (state_ != State::kPaused || waiting_shown_ || !full()) return;
  erasePauseLine();
  waiting_shown_ = true;
  drawPauseLine();
}

Pager::Answer Pager::answerKeys() {
  if (!keys_) return Answer::kGoOn;
  char bytes[64];
  const std::size_t count = keys_->readKeys(bytes, sizeof bytes);
  if (count == 0) return Answer::kStop;  // The terminal's input ended.
  for (const PagerKey key : pagerKeysOf(bytes, count)) {
    if (key == PagerKey::kStop) return Answer::kStop;
    act(key);
    if (key != PagerKey::kOther) break;
  }
  return Answer::kGoOn;
}

void Pager::act(PagerKey key) {
  if (key == PagerKey::kOther) {
    write("\a", 1);
    return;
  }
  erasePauseLine();
  if (key == PagerKey::kAll) {
    showAll();
    return;
  }
  state_ = State::kShowing;
  if (key == PagerKey::kNextPage) {
    nextPage();
  } else {
    one_row_ = true;
    page_has_row_ = false;
  }
  pump();
}

void Pager::nextPage() {
  write(header_);
  room_ = window_.rows - 1 - linesOf(header_.data(), header_.empty() ? 0 : header_.size() - 1);
  page_has_row_ = false;
  one_row_ = false;
}

void Pager::answerEvents() {
  if (!keys_) return;
  const PauseEvents events = keys_->takePauseEvents();
  if (events.suspend && state_ == State::kPaused) {
    erasePauseLine();
    keys_->suspend();
    drawPauseLine();
  }
  // The window may have changed while the program was stopped, too.
  if (events.resize || events.suspend) {
    WindowSize size;
    if (windowSize(out_, size)) window_ = size;
  }
}

void Pager::drop() {
  if (state_ == State::kPaused) erasePauseLine();
  state_ = State::kDropped;
  held_.clear();
  held_.shrink_to_fit();
  held_from_ = 0;
  keys_.reset();
}

void Pager::showAll() {
  if (state_ == State::kPaused) erasePauseLine();
  state_ = State::kAll;
  keys_.reset();
  write(held_.data() + held_from_, held_.size() - held_from_);
  held_.clear();
  held_.shrink_to_fit();
  held_from_ = 0;
}

void Pager::write(const char* text, std::size_t length) {
  if (length == 0) return;
  const int error = writeToTerminal(out_, text, length);
  if (error != 0 && write_error_ == 0) write_error_ = error;
}
