#ifndef PGMENU_TESTS_SUPPORT_SCREEN_H_
#define PGMENU_TESTS_SUPPORT_SCREEN_H_

#include <cstddef>
#include <string>
#include <vector>

// What a terminal shows after a program's output: the text of its lines, with the cursor
// moves, erases and redraws of a console host (Wine's conhost draws every character between
// a cursor hide and show, and blanks as an erase and a move) carried out rather than kept.
// Enough of the VT100/xterm set for that: printable text in UTF-8 (one column a character),
// CR, LF, BS, tab, cursor moves (CUU, CUD, CUF, CUB, CHA, CUP), erases (EL, ECH, ED),
// insert and delete of characters, save and restore of the cursor. Colours, modes and OSC
// strings (window titles) change nothing that is read here and are dropped. Lines that
// scroll off the top of the window stay, as a terminal's scroll-back does.
class Screen {
 public:
  explicit Screen(std::size_t width = 400, std::size_t height = 50);

  void feed(const std::string& bytes);
  // Every line from the first, each without its trailing blanks, joined by LF; empty lines
  // at the end are left out.
  std::string text() const;

 private:
  void put(const std::string& character);
  void lineFeed();
  void csi(char final, const std::string& params);
  std::vector<std::string>& line();

  std::size_t width_;
  std::size_t height_;
  std::vector<std::vector<std::string>> lines_{{}};
  std::size_t top_ = 0;  // The first line in the window.
  std::size_t row_ = 0;  // The cursor, as a line of lines_ and a column.
  std::size_t column_ = 0;
  std::size_t saved_row_ = 0;
  std::size_t saved_column_ = 0;
  bool wrap_pending_ = false;  // The cursor is past the last column.
  // The parser's state between calls to feed().
  enum class State {
    kText,
    kEscape,
    kEscapeArgument,
    kCsi,
    kString,
    kStringEscape
  } state_ = State::kText;
  std::string sequence_;
  std::string character_;  // A UTF-8 character not yet complete.
  std::size_t utf8_left_ = 0;
};

// The screen that `output` leaves.
std::string screenText(const std::string& output);

#endif  // PGMENU_TESTS_SUPPORT_SCREEN_H_
