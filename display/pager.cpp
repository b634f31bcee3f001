#include "display/pager.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "console/stop_dispatch.h"
#include "console/terminal.h"
#include "db/encoding.h"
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

std::string pauseLineFor(bool server_waits, int columns) {
  static constexpr const char* kKeys[] = {"Space: page", "Enter: row", "q: stop", "G: all"};
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 1;
  const std::string plain_head = "-- more --";
  for (const std::string& head :
       {std::string(server_waits ? "-- more, the server waits --" : "-- more --"), plain_head}) {
    // The head and the keys that fit after it, from the first key on.
    std::string line = head;
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
      const std::string longer = line + (i == 0 ? " " : ", ") + kKeys[i];
      if (longer.size() > room) break;
      line = longer;
    }
    if (line.size() <= room) return line;
  }
  return plain_head.substr(0, room);
}

Pager::Pager(std::FILE* in, std::FILE* out, int encoding, const char* terminal_encoding,
             PauseLook look)
    : in_(in),
      out_(out),
      encoding_(encoding),
      widths_(encoding, true, terminal_encoding),
      window_(in, out),
      look_(std::move(look)),
      room_(window_.size().rows - 1) {}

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

std::size_t Pager::characterBytes(const char* text, std::size_t length) const {
  if (static_cast<unsigned char>(*text) < 0x80) return 1;
  const int bytes = characterLength(text, encoding_);
  return bytes < 1 || static_cast<std::size_t>(bytes) > length ? 1
                                                               : static_cast<std::size_t>(bytes);
}

int Pager::linesOf(const char* text, std::size_t length) const {
  const int width = window_.size().columns;
  if (PrintableAscii::all(text, length)) return screenLinesOf(length, width);
  // Character by character: a wide character that does not fit at the edge begins the
  // next line, and leaves the last column empty.
  int lines = 1;
  std::size_t column = 0;
  for (std::size_t at = 0; at < length;) {
    const std::size_t bytes = characterBytes(text + at, length - at);
    const std::size_t columns = widths_.columnsOf(text + at, bytes);
    if (column > 0 && column + columns > static_cast<std::size_t>(width)) {
      ++lines;
      column = 0;
    }
    column += columns;
    at += bytes;
  }
  return lines;
}

Pager::ScreenCut Pager::cutAt(const char* text, std::size_t length, int lines) const {
  const auto width =
      static_cast<std::size_t>(window_.size().columns > 0 ? window_.size().columns : 1);
  if (PrintableAscii::all(text, length)) {
    const std::size_t bytes = static_cast<std::size_t>(lines) * width;
    return {bytes < length ? bytes : length, true};
  }
  int line = 1;
  std::size_t column = 0;
  for (std::size_t at = 0; at < length;) {
    const std::size_t bytes = characterBytes(text + at, length - at);
    const std::size_t columns = widths_.columnsOf(text + at, bytes);
    if (column > 0 && column + columns > width) {
      if (line == lines) return {at, column == width};
      ++line;
      column = 0;
    }
    column += columns;
    at += bytes;
  }
  return {length, column == width};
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
    // The names and the empty line after them always begin the first page.
    const bool is_row = lines_seen_ >= 2;
    if (!is_row || (lines <= room_ && !(one_row_ && page_has_row_))) {
      if (lines_seen_ == 0) header_.assign(start, length + 1);
      ++lines_seen_;
      room_ -= lines;
      if (is_row) page_has_row_ = true;
      inside_row_ = false;
      run_end += length + 1;
      continue;
    }
    if (!page_has_row_) {
      // A row taller than what the page has left, on a page that holds no row: as many of
      // its screen lines as fit, and the pause inside it.
      const ScreenCut cut = cutAt(start, length, room_ > 1 ? room_ : 1);
      run_end += cut.bytes;
      write(held_.data() + held_from_, run_end - held_from_);
      held_from_ = run_end;
      // The cursor waits at the right edge of a full line; a line that a wide character
      // left short ends here, as the terminal would have wrapped it.
      if (!cut.at_margin) write("\r\n", 2);
      inside_row_ = true;
      pause();
      break;
    }
    write(held_.data() + held_from_, run_end - held_from_);
    held_from_ = run_end;
    pause();
    break;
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
  if (!keys_) {
    window_.releaseModes();
    keys_.emplace(in_);
  }
  // The server waits while the pager is full and the FETCH's end has not come; once it
  // waited, it is said to wait until the pager has room for half as much again, so that
  // a page shown at the bound does not draw the plain line and then the other.
  if (fetch_ended_ || held_.size() - held_from_ < kPagerHoldBytes / 2) server_waits_ = false;
  if (!fetch_ended_ && full()) server_waits_ = true;
  // What was typed while the rows poured was typed before the person saw the pause; what
  // is typed once it shows is for it.
  discardTypeAhead(in_);
  drawPauseLine();
}

void Pager::drawPauseLine() {
  shown_line_ = pauseLineFor(server_waits_, window_.size().columns);
  write(look_.reverse);
  write(shown_line_);
  write(look_.normal);
}

void Pager::erasePauseLine() {
  write("\r", 1);
  if (!look_.erase_line.empty()) {
    write(look_.erase_line);
  } else {
    write(std::string(shown_line_.size(), ' '));
    write("\r", 1);
  }
  shown_line_.clear();
  noteLineStart(true);  // At the start of the line the pause line held, now empty.
}

void Pager::noteFull() {
  if (fetch_ended_ || server_waits_ || !full()) return;
  server_waits_ = true;
  if (state_ != State::kPaused) return;
  erasePauseLine();
  drawPauseLine();
}

void Pager::noteFetchEnded() {
  fetch_ended_ = true;
  if (!server_waits_) return;
  server_waits_ = false;
  if (state_ != State::kPaused) return;
  erasePauseLine();
  drawPauseLine();
}

Pager::Answer Pager::answerKeys() {
  if (!keys_) return Answer::kGoOn;
  char bytes[64];
  const std::size_t count = keys_->readKeys(bytes, sizeof bytes);
  if (count == 0) return Answer::kStop;  // The terminal's input ended.
  std::string keys(bytes, count);
  window_.dropLateAnswer(keys);
  for (const PagerKey key : pagerKeysOf(keys.data(), keys.size())) {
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
    // One more row, or the next screenful of a row taller than that.
    one_row_ = true;
    page_has_row_ = false;
    room_ = window_.size().rows - 1;
  }
  pump();
}

void Pager::nextPage() {
  room_ = window_.size().rows - 1;
  // A page that goes on inside a row has no names: they would cut the row in two.
  if (!inside_row_) {
    write(header_);
    room_ -= linesOf(header_.data(), header_.empty() ? 0 : header_.size() - 1);
  }
  page_has_row_ = false;
  one_row_ = false;
}

void Pager::answerEvents() {
  if (!keys_) return;
  bool measured = false;
  bool suspended = false;
  StopHands hands;
  hands.suspend = [this, &suspended] {
    if (state_ == State::kPaused) erasePauseLine();
    keys_->suspend();
    suspended = true;
  };
  // Once, for fg and a resize together: the window is measured and the pause line drawn
  // again at its width. A SIGCONT that finds the terminal in key mode (a late one, or one
  // after a stop that was not Ctrl-Z) has nothing to draw again.
  hands.redraw = [this, &measured, &suspended](StopEvent event) {
    if (measured || (event == StopEvent::kContinue && !suspended)) return;
    measured = true;
    window_.measureAfterResize();
    if (state_ == State::kPaused) {
      if (!shown_line_.empty()) erasePauseLine();
      drawPauseLine();
    }
  };
  // The stop requests are the listing's to take, in the same phase.
  StopPhase phase = StopPhase::kPaused;
  answerStops(phase, true, hands, StopKinds::kJobControl);
}

void Pager::drop() {
  if (state_ == State::kPaused) erasePauseLine();
  state_ = State::kDropped;
  held_.clear();
  held_.shrink_to_fit();
  held_from_ = 0;
  keys_.reset();
  window_.holdModes();
}

void Pager::showAll() {
  if (state_ == State::kPaused) erasePauseLine();
  state_ = State::kAll;
  keys_.reset();
  window_.holdModes();
  write(held_.data() + held_from_, held_.size() - held_from_);
  held_.clear();
  held_.shrink_to_fit();
  held_from_ = 0;
}

void Pager::write(const char* text, std::size_t length) {
  if (length == 0) return;
  std::size_t written = 0;
  const int error = writeToTerminal(out_, text, length, &written);
  if (error != 0 && write_error_ == 0) write_error_ = error;
  noteTerminalOutput(text, written);
}
