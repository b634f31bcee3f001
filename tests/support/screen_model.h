#ifndef PGMENU_TESTS_SUPPORT_SCREEN_MODEL_H_
#define PGMENU_TESTS_SUPPORT_SCREEN_MODEL_H_

#include <locale.h>

#include <cstddef>
#include <cwchar>
#include <string>
#include <vector>

// What a terminal shows for the bytes a program wrote, for the controls a line editor
// sends on xterm: UTF-8 text (two columns for a character that wcwidth counts as two), CR,
// LF (a new line, as with the terminal's own CR LF), BS, and the CSI sequences that move
// the cursor (A, B, C, D, G), erase the line (K) and insert or delete characters (@, P).
// Other escape sequences change nothing. Writing over half of a wide character blanks its
// other half, as xterm does. The screen is wide enough for lines never to wrap.
class ScreenModel {
 public:
  explicit ScreenModel(const std::string& bytes)
      : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
    rows_.emplace_back();
    for (std::size_t i = 0; i < bytes.size();) i = take(bytes, i);
    freelocale(utf8_);
  }

  // Row `y` as text, without the blanks at its end.
  std::string row(std::size_t y) const {
    std::string text;
    for (const Cell& cell : rows_[y]) text += cell.text;
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  // The last row that starts with `start`, or an empty text.
  std::string lastRowStartingWith(const std::string& start) const {
    for (std::size_t y = rows_.size(); y-- > 0;) {
      if (row(y).rfind(start, 0) == 0) return row(y);
    }
    return {};
  }

 private:
  struct Cell {
    std::string text = " ";  // Empty for the right half of a wide character.
  };
  using Row = std::vector<Cell>;

  Row& line() {
    Row& cells = rows_[y_];
    if (cells.size() < x_ + 2) cells.resize(x_ + 2);
    return cells;
  }
  // Blanks whatever wide character covers column `x` only in part.
  void split(std::size_t x) {
    Row& cells = line();
    if (x >= cells.size()) return;
    std::size_t left = x;  // Where the wide character under `x` starts, if any.
    if (cells[x].text.empty() && x > 0) {
      left = x - 1;
    } else if (x + 1 >= cells.size() || !cells[x + 1].text.empty()) {
      return;
    }
    cells[left].text = " ";
    cells[left + 1].text = " ";
  }
  void put(const std::string& character, int width) {
    split(x_);
    if (width == 2) split(x_ + 1);
    Row& cells = line();
    cells[x_].text = character;
    if (width == 2) cells[x_ + 1].text = "";
    x_ += static_cast<std::size_t>(width);
  }
  // Takes the control or character at bytes[i]; returns where the next one starts.
  std::size_t take(const std::string& bytes, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      x_ = 0;
      return i + 1;
    }
    if (c == '\n') {
      x_ = 0;
      if (++y_ == rows_.size()) rows_.emplace_back();
      return i + 1;
    }
    if (c == '\b') {
      if (x_ > 0) --x_;
      return i + 1;
    }
    if (c == 0x1b) return escape(bytes, i);
    if (c < 0x20 || c == 0x7f) return i + 1;
    std::size_t length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    const std::string character = bytes.substr(i, length);
    wchar_t wide = 0;
    std::mbstate_t shift{};
    const locale_t before = uselocale(utf8_);
    const std::size_t used = std::mbrtowc(&wide, character.data(), character.size(), &shift);
    const int width = used <= character.size() ? wcwidth(wide) : 1;
    uselocale(before);
    put(character, width == 2 ? 2 : 1);
    return i + length;
  }
  std::size_t escape(const std::string& bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return i + 2;
    std::size_t end = i + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
    if (end == bytes.size()) return end;
    const std::string parameter = bytes.substr(i + 2, end - i - 2);
    const bool numeric = parameter.find_first_not_of("0123456789") == std::string::npos;
    const std::size_t n = numeric && !parameter.empty() ? std::stoul(parameter) : 1;
    Row& cells = line();
    switch (numeric ? bytes[end] : '\0') {
      case 'A':
        y_ = y_ >= n ? y_ - n : 0;
        break;
      case 'B':
        y_ += n;
        while (rows_.size() <= y_) rows_.emplace_back();
        break;
      case 'C':
        x_ += n;
        break;
      case 'D':
        x_ = x_ >= n ? x_ - n : 0;
        break;
      case 'G':
        x_ = n - 1;
        break;
      case 'K':
        split(x_);
        if (cells.size() > x_) cells.resize(x_);
        break;
      case 'P':
        split(x_);
        split(x_ + n);
        cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(x_),
                    cells.begin() + static_cast<std::ptrdiff_t>(std::min(cells.size(), x_ + n)));
        break;
      case '@':
        split(x_);
        cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(x_), n, Cell{});
        break;
      default:
        break;
    }
    return end + 1;
  }

  locale_t utf8_;
  std::vector<Row> rows_;
  std::size_t x_ = 0;
  std::size_t y_ = 0;
};

#endif  // PGMENU_TESTS_SUPPORT_SCREEN_MODEL_H_
