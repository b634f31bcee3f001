#ifndef PGMENU_MENU_COLUMN_LAYOUT_H_
#define PGMENU_MENU_COLUMN_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/output_buffer.h"
#include "console/shown_text.h"

struct pg_result;

// Lays out the listing's values in columns of a fixed width, counted in the columns a
// terminal gives them in the session's client encoding: a wide East Asian character takes
// two, a combining mark none. A byte that is not a printable character (a tab, a stray
// byte of a broken sequence) takes one. A value as wide as the column or wider is written
// whole, with no blank after it. A layout for a terminal lays out a text holding control
// characters in its shown form (console/shown_text.h), padded by that form's width.
class ColumnLayout {
 public:
  // `encoding` is libpq's number for the client encoding (PQclientEncoding).
  ColumnLayout(int encoding, std::size_t width, bool for_terminal = false);

  // Notes which columns of `result` are of types whose text is always ASCII (numbers,
  // booleans, dates and times, UUIDs): their values need no look at their bytes.
  void setColumns(const pg_result* result);

  // Appends a value of column `column` of the result given to setColumns.
  void appendValue(OutputBuffer& out, int column, const char* text, std::size_t length) const {
    if (ascii_columns_[static_cast<std::size_t>(column)] != 0) {
      out.appendPadded(text, length, width_);
    } else {
      append(out, text, length);
    }
  }

  void append(OutputBuffer& out, const char* text, std::size_t length) const {
    if (for_terminal_) {
      // Printable ASCII, the common case, is shown as it is, one column a byte.
      if (!mayNeedShownForm(text, length)) {
        out.appendPadded(text, length, width_);
        return;
      }
      if (appendShown(out, text, length)) return;
    }
    appendAsIs(out, text, length);
  }

  // The columns `text` takes on a terminal.
  std::size_t columnsOf(const char* text, std::size_t length) const;

 private:
  void appendAsIs(OutputBuffer& out, const char* text, std::size_t length) const {
    // Text of ASCII bytes only, the common case, takes one column a byte.
    if (isAscii(text, length)) {
      out.appendPadded(text, length, width_);
      return;
    }
    const std::size_t columns = columnsOf(text, length);
    out.appendPadded(text, length, columns >= width_ ? length : length + (width_ - columns));
  }

  // Appends the shown form of `text` and returns true, or returns false when `text` is
  // shown as it is.
  bool appendShown(OutputBuffer& out, const char* text, std::size_t length) const;

  static bool isAscii(const char* text, std::size_t length) {
    // Whole words at a time; a short text or the tail of a long one is covered by loads
    // that overlap, never by reading past its end.
    constexpr std::uint64_t kHigh64 = 0x8080808080808080u;
    constexpr std::uint32_t kHigh32 = 0x80808080u;
    if (length >= 8) {
      std::uint64_t seen = load<std::uint64_t>(text + length - 8);
      for (std::size_t i = 0; i + 8 <= length; i += 8) seen |= load<std::uint64_t>(text + i);
      return (seen & kHigh64) == 0;
    }
    if (length >= 4) {
      return ((load<std::uint32_t>(text) | load<std::uint32_t>(text + length - 4)) & kHigh32) == 0;
    }
    if (length == 0) return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    return ((bytes[0] | bytes[length / 2] | bytes[length - 1]) & 0x80) == 0;
  }

  template <typename Word>
  static Word load(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  int encoding_;
  bool utf8_;
  std::size_t width_;
  std::vector<char> ascii_columns_;
  bool for_terminal_;
  ControlSet controls_;
  mutable std::string shown_;  // Scratch room for a shown form.
};

#endif  // PGMENU_MENU_COLUMN_LAYOUT_H_
