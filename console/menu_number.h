#ifndef PGMENU_CONSOLE_MENU_NUMBER_H_
#define PGMENU_CONSOLE_MENU_NUMBER_H_

#include <climits>

// White space as the C locale has it, whatever locale the process runs in: what the
// readers skip before a number or a statement.
inline bool isCSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The menu's number, read a character at a time after the white space before it: an
// optional sign, then decimal digits. The menu's reader and the editor's room limit (which
// needs the number to know the room behind it) both read it so.
class MenuNumber {
 public:
  // Takes `c` (a character as an unsigned char, or EOF) when it continues the number;
  // false where the number ends before it.
  bool take(int c) {
    if (c >= '0' && c <= '9') {
      // Saturates just past the int range, so a long run of digits never wraps.
      magnitude_ = magnitude_ * 10 + (c - '0');
      if (magnitude_ > kLimit) magnitude_ = kLimit;
      has_digits_ = true;
      return true;
    }
    if (!has_digits_ && !has_sign_ && (c == '+' || c == '-')) {
      has_sign_ = true;
      negative_ = c == '-';
      return true;
    }
    return false;
  }

  // True once a digit was taken: without one there is no number.
  bool hasDigits() const { return has_digits_; }

  // The number taken; one that does not fit in an int is clamped to INT_MIN or INT_MAX,
  // which are outside every menu choice.
  int value() const {
    const long long value = negative_ ? -magnitude_ : magnitude_;
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
  }

 private:
  static constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  bool has_sign_ = false;
  bool negative_ = false;
  bool has_digits_ = false;
  long long magnitude_ = 0;
};

#endif  // PGMENU_CONSOLE_MENU_NUMBER_H_
