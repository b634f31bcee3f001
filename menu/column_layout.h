#ifndef PGMENU_MENU_COLUMN_LAYOUT_H_
#define PGMENU_MENU_COLUMN_LAYOUT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/output_buffer.h"

struct pg_result;

// Lays out the listing's values in columns of a fixed width, counted in the columns a
// terminal gives them in the session's client encoding: a wide East Asian character takes
// two, a combining mark none. A byte that is not a printable character (a tab, a stray
// byte of a broken sequence) takes one. A value as wide as the column or wider is written
// whole, with no blank after it.
class ColumnLayout {
 public:
  // `encoding` is libpq's number for the client encoding (PQclientEncoding).
  ColumnLayout(int encoding, std::size_t width);

  // A value as libpq gives it: its bytes and their count.
  struct Field {
    const char* text;
    std::size_t length;
  };

  // Appends every row of `result`, each followed by a line end.
  void appendRows(OutputBuffer& out, const pg_result* result);

  // Appends one row of `count` values and its line end.
  void appendRow(OutputBuffer& out, const Field* fields, std::size_t count) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += fields[i].length;
    appendRow(out, fields, count, total);
  }

  // Appends one value (or column name).
  void append(OutputBuffer& out, const char* text, std::size_t length) const {
    if (OutputBuffer::isPrintable(text, length)) {
      out.appendPadded(text, length, width_);
    } else {
      appendGeneral(out, text, length);
    }
  }

  // The columns `text` takes on a terminal.
  std::size_t columnsOf(const char* text, std::size_t length) const;

 private:
  // The display width libpq gives each code point, asked once per code point met and
  // remembered: pages of 256 code points, made when one of them is first met.
  class Utf8Widths {
   public:
    // The columns of the code point `code_point`, whose whole UTF-8 sequence (in its
    // shortest form) is at `at`; `encoding` is libpq's number for UTF-8.
    std::size_t of(std::uint32_t code_point, const char* at, int encoding);

   private:
    static constexpr unsigned char kUnknown = 0xFF;
    static constexpr std::uint32_t kPages = 0x110000 >> 8;
    using Page = std::array<unsigned char, 256>;
    // page_of_[code point >> 8] is 1 + the page's place in pages_, or 0: none yet.
    std::vector<std::uint16_t> page_of_;
    std::vector<Page> pages_;
  };

  // The row's values with `total` bytes in all. While the block has room for the whole row
  // (its bytes, `width_` per value and the line end), printable values are written into
  // it in one pass; only a value that is not printable ASCII, or a row that does not fit,
  // takes the general path with its own checks.
  void appendRow(OutputBuffer& out, const Field* fields, std::size_t count, std::size_t total);

  // A value that is not printable ASCII: its width counted character by character.
  void appendGeneral(OutputBuffer& out, const char* text, std::size_t length) const {
    const std::size_t columns = columnsOf(text, length);
    out.appendPadded(text, length, columns >= width_ ? length : length + (width_ - columns));
  }

  std::size_t columnsByLibpq(const char* text, std::size_t length) const;

  int encoding_;
  bool utf8_;
  std::size_t width_;
  // The row pass's fixed-size stores pad to 15 or 16 columns.
  bool one_pass_;
  mutable Utf8Widths widths_;
  std::vector<Field> fields_;
};

#endif  // PGMENU_MENU_COLUMN_LAYOUT_H_
