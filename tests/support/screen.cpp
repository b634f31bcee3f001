/*
 * Replays a program's terminal output on a grid of one-character cells and gives back the text
 * that is left. feed() drives a byte-wise state machine that hands printable characters to put()
 * and finished CSI sequences to csi(). The parser's state lives in members, so an escape sequence
 * or a UTF-8 character may be split between two calls of feed(). Rows are counted from the first
 * line ever written and top_ marks where the window begins, so lines that scroll away remain for
 * text().
 */
#include "support/screen.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The numbers of a CSI sequence's parameters; a missing one is `fallback`.
std::vector<std::size_t> numbers(const std::string& params, std::size_t count,
                                 std::size_t fallback) {
  std::vector<std::size_t> values;
  std::size_t start = 0;
  // The test is <= so that an empty string still gives one field, and so does the end of "5;",
  // which becomes {5, fallback}.
  while (start <= params.size()) {
    const std::size_t end = std::min(params.find(';', start), params.size());
    const std::string field = params.substr(start, end - start);
    values.push_back(field.empty() ? fallback : std::strtoul(field.c_str(), nullptr, 10));
    start = end + 1;
  }
  // Pads but never shortens: "7" with a count of 2 and a fallback of 0 gives {7, 0}, so csi() can
  // read n[0] and n[1] unchecked.
  values.resize(std::max(values.size(), count), fallback);
  return values;
}

}  // namespace

Screen::Screen(std::size_t width, std::size_t height) : width_(width), height_(height) {}

// Creates the cursor's row on demand. The reference lasts only until lines_ grows again.
std::vector<std::string>& Screen::line() {
  while (lines_.size() <= row_) lines_.emplace_back();
  return lines_[row_];
}

void Screen::lineFeed() {
  ++row_;
  // With 50 rows and top_ at 0, moving to row 50 sets top_ to 1. The column stays, as only CR
  // returns it to 0.
  if (row_ >= top_ + height_) top_ = row_ - height_ + 1;
  line();
}

void Screen::put(const std::string& character) {
  // Wrapping waits for the next character: at width 400, one written in column 399 leaves the
  // cursor there, and a CR or LF arriving next cancels the wrap, so a line that is exactly full is
  // not followed by an empty one.
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 0;
    lineFeed();
  }
  std::vector<std::string>& cells = line();
  // A cursor move may have gone beyond the stored cells, so the gap is filled with blanks.
  if (cells.size() <= column_) cells.resize(column_ + 1, " ");
  cells[column_] = character;
  if (column_ + 1 >= width_) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

void Screen::csi(char final, const std::string& params) {
  // Private modes (ESC[?25l, the cursor's visibility) and the like change nothing shown.
  if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '=')) return;
  const std::vector<std::size_t> n = numbers(params, 2, 0);
  // A missing count and a count of 0 both mean 1.
  const std::size_t count = std::max<std::size_t>(n[0], 1);
  // Refers to the row before any move. The line() calls under B and H can grow lines_ and
  // invalidate it, so only the cases that stay on the row use it.
  std::vector<std::string>& cells = line();
  wrap_pending_ = false;
  switch (final) {
    case 'A':
      // Compares before subtracting because the values are unsigned: with top_ at 10, row 12 and a
      // count of 5, the cursor stops at 10.
      row_ = row_ >= top_ + count ? row_ - count : top_;
      break;
    case 'B':
      row_ = std::min(row_ + count, top_ + height_ - 1);
      line();
      break;
    case 'C':
      column_ = std::min(column_ + count, width_ - 1);
      break;
    case 'D':
      column_ = column_ >= count ? column_ - count : 0;
      break;
    case 'G':
      column_ = std::min(count, width_) - 1;
      break;
    case 'H':
    case 'f':
      // Positions count from 1 within the window: with top_ at 10, "3;5" gives row 12 and column
      // 4.
      row_ = top_ + std::min(std::max<std::size_t>(n[0], 1), height_) - 1;
      column_ = std::min(std::max<std::size_t>(n[1], 1), width_) - 1;
      line();
      break;
    case 'K':
      if (n[0] == 0) {
        // Cutting the row short is enough to erase it, since put() refills gaps and text() drops
        // trailing blanks.
        if (cells.size() > column_) cells.resize(column_);
      } else if (n[0] == 1) {
        for (std::size_t i = 0; i <= column_ && i < cells.size(); ++i) cells[i] = " ";
      } else {
        cells.clear();
      }
      break;
    case 'X':
      for (std::size_t i = column_; i < column_ + count && i < cells.size(); ++i) cells[i] = " ";
      break;
    case 'P':
      if (column_ < cells.size()) {
        cells.erase(
            cells.begin() + static_cast<std::ptrdiff_t>(column_),
            cells.begin() + static_cast<std::ptrdiff_t>(std::min(column_ + count, cells.size())));
      }
      break;
    case '@':
      if (column_ < cells.size()) {
        cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(column_), count, " ");
        if (cells.size() > width_) cells.resize(width_);
      }
      break;
    case 'J': {
      // 0 clears from the cursor to the end, 1 from the window's top through the cursor, other
      // values the whole window. Lines above top_ are kept in each case.
      const std::size_t from = n[0] == 0 ? row_ + 1 : top_;
      const std::size_t to = n[0] == 1 ? row_ : lines_.size();
      if (n[0] == 0 && cells.size() > column_) cells.resize(column_);
      if (n[0] == 1) {
        for (std::size_t i = 0; i <= column_ && i < cells.size(); ++i) cells[i] = " ";
      }
      for (std::size_t r = from; r < to && r < lines_.size(); ++r) lines_[r].clear();
      break;
    }
    default:  // Colours (m), modes, scroll regions: nothing that is read here.
      break;
  }
}

void Screen::feed(const std::string& bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kText:
        if (utf8_left_ > 0 && (byte & 0xC0) == 0x80) {
          character_ += c;
          if (--utf8_left_ == 0) put(character_);
          continue;
        }
        // A character cut off by a byte that does not continue it is dropped, and that byte is
        // then handled on its own.
        utf8_left_ = 0;
        if (byte == 0x1B) {
          state_ = State::kEscape;
        } else if (byte == '\r') {
          column_ = 0;
          wrap_pending_ = false;
        } else if (byte == '\n') {
          wrap_pending_ = false;
          lineFeed();
        } else if (byte == '\b') {
          if (column_ > 0) --column_;
          wrap_pending_ = false;
        } else if (byte == '\t') {
          // Goes to the next multiple of 8: column 3 becomes 8, and 8 becomes 16.
          column_ = std::min((column_ / 8 + 1) * 8, width_ - 1);
        } else if (byte >= 0xC0 && byte < 0xF8) {
          character_ = std::string(1, c);
          utf8_left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        } else if (byte >= 0x20 && byte != 0x7F) {
          put(std::string(1, c));
        }
        break;
      case State::kEscape:
        // Set first, so that an escape not listed below ends after this one byte.
        state_ = State::kText;
        if (c == '[') {
          state_ = State::kCsi;
          sequence_.clear();
        } else if (c == ']' || c == 'P' || c == '_' || c == '^') {
          state_ = State::kString;
        } else if (c == '(' || c == ')' || c == '#' || c == '%') {
          state_ = State::kEscapeArgument;  // A character set's name follows.
        } else if (c == '7') {
          saved_row_ = row_;
          saved_column_ = column_;
        } else if (c == '8') {
          row_ = saved_row_;
          column_ = saved_column_;
        }
        break;
      case State::kCsi:
        // Bytes outside this range are parameters and are gathered until the final byte comes.
        if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::kText;
          csi(c, sequence_);
        } else {
          sequence_ += c;
        }
        break;
      case State::kString:  // Up to BEL or ST (ESC \).
        if (byte == 0x07) {
          state_ = State::kText;
        } else if (byte == 0x1B) {
          state_ = State::kStringEscape;
        }
        break;
      case State::kEscapeArgument:
        state_ = State::kText;
        break;
      case State::kStringEscape:
        state_ = c == '\\' ? State::kText : State::kString;
        break;
    }
  }
}

std::string Screen::text() const {
  std::vector<std::string> shown;
  for (const std::vector<std::string>& cells : lines_) {
    std::string row;
    for (const std::string& cell : cells) row += cell;
    const std::size_t last = row.find_last_not_of(' ');
    // A row of blanks only has no last character, so it is erased from 0.
    row.erase(last == std::string::npos ? 0 : last + 1);
    shown.push_back(row);
  }
  while (!shown.empty() && shown.back().empty()) shown.pop_back();
  std::string all;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i > 0) all += '\n';
    all += shown[i];
  }
  return all;
}

std::string screenText(const std::string& output) {
  Screen screen;
  screen.feed(output);
  return screen.text();
}
