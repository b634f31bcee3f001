#ifndef PGMENU_DB_COLUMN_LAYOUT_H_
#define PGMENU_DB_COLUMN_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "db/output_buffer.h"

// Lays out the listing's values in columns of a fixed width, counted in the columns a
// terminal gives them in the session's client encoding: a wide East Asian character takes
// two, a combining mark none. A byte that is not a printable character (a tab, a stray
// byte of a broken sequence) takes one. A value as wide as the column or wider is written
// whole, with no blank after it.
class ColumnLayout {
 public:
  // `encoding` is libpq's number for the client encoding (PQclientEncoding).
  ColumnLayout(int encoding, std::size_t width);

  void append(OutputBuffer& out, const char* text, std::size_t length) const {
    // Text of ASCII bytes only, the common case, takes one column a byte.
    if (isAscii(text, length)) {
      out.appendPadded(text, length, width_);
      return;
    }
    const std::size_t columns = columnsOf(text, length);
    out.appendPadded(text, length, columns >= width_ ? length : length + (width_ - columns));
  }

  // The columns `text` takes on a terminal.
  std::size_t columnsOf(const char* text, std::size_t length) const;

 private:
  static bool isAscii(const char* text, std::size_t length) {
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text + i, 8);
      seen |= word;
    }
    for (; i < length; ++i) seen |= static_cast<unsigned char>(text[i]);
    return (seen & 0x8080808080808080u) == 0;
  }

  int encoding_;
  bool utf8_;
  std::size_t width_;
};

#endif  // PGMENU_DB_COLUMN_LAYOUT_H_
