#ifndef PGMENU_DISPLAY_COLUMN_LAYOUT_H_
#define PGMENU_DISPLAY_COLUMN_LAYOUT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "console/output_buffer.h"
#include "display/display_widths.h"
#include "display/encoding_class.h"
#include "display/printable_ascii.h"
#include "display/shown_text.h"

struct pg_result;

// Lays out the listing's values in columns of a fixed width, counted in the columns a
// terminal gives them in the session's client encoding: a wide East Asian character takes
// two, a combining mark none. A byte that is not a printable character (a tab, a stray
// byte of a broken sequence) takes one. A value as wide as the column or wider is written
// whole, with no blank after it. A layout for a terminal lays out a text holding control
// characters in its shown form (display/shown_text.h), padded by that form's width.
class ColumnLayout {
 public:
  // `encoding` is libpq's number for the client encoding (PQclientEncoding). A layout for
  // a terminal shows control characters by shownClassOf(encoding, terminal_encoding)
  // (display/encoding_class.h).
  ColumnLayout(int encoding, std::size_t width, bool for_terminal = false,
               const char* terminal_encoding = nullptr);

  // Lays out what follows in the client encoding `encoding`, as libpq gives it after each
  // result: a SET, or the server, may change it between two results.
  void followEncoding(int encoding) {
    if (encoding != session_encoding_) changeEncoding(encoding);
  }

  // A value as libpq gives it: its bytes and their count.
  struct Field {
    const char* text;
    std::size_t length;
  };

  // Appends the `rows` rows of `result` (PQntuples), each of `columns` values (PQnfields),
  // each row followed by a line end. The caller gives the counts it knows: a row of its
  // own in single-row mode, the columns of the fetch's one row description.
  void appendRows(OutputBuffer& out, const pg_result* result, int rows, int columns);

  // Appends one value (or column name).
  void append(OutputBuffer& out, const char* text, std::size_t length) const {
    if (PrintableAscii::all(text, length)) {
      out.appendPadded(text, length, width_);
    } else {
      appendGeneral(out, text, length);
    }
  }

 private:
  void changeEncoding(int encoding);
  // Sizes fields_ and short_row_ for rows of `columns` values.
  void fitColumns(int columns);
  // Takes the values of `row` from column `from` on into fields_.
  void fetchFields(const pg_result* result, int row, int from);
  // The row's `count` values (at least one), with `bound` from rowPadding() and their
  // lengths: while the block has room for the whole row, in one pass straight into it;
  // otherwise, or from the first value shown otherwise at a terminal on, by
  // appendRowFrom().
  void writeRow(OutputBuffer& out, const Field* fields, std::size_t count, std::size_t bound);
  // What a row of `count` values may take beyond their bytes: `width_` each for padding
  // and the line end.
  std::size_t rowPadding(std::size_t count) const;
  // The bound of the row from fields[column] on.
  std::size_t restBound(const Field* fields, std::size_t column, std::size_t count) const;
  // The row from fields[column] on, that one's shown form in shown_ when `shown`: shown
  // forms take the general path, each with the block's own checks, the other values are
  // written in place while the rest of the row fits.
  [[gnu::noinline]] void appendRowFrom(OutputBuffer& out, const Field* fields, std::size_t column,
                                       std::size_t count, bool shown);
  // Writes at `to` a value that is not printable ASCII, within the room the row pass keeps
  // for it (its bytes, then `width_` and one more), and returns its end; or returns null
  // when at a terminal it has a shown form, which shown_ then holds.
  [[gnu::noinline]] char* putOther(char* to, const Field& field) const;

  // A value that is not printable ASCII: at a terminal its shown form where it holds
  // control characters; else its width counted character by character.
  void appendGeneral(OutputBuffer& out, const char* text, std::size_t length) const {
    if (for_terminal_ && appendShown(out, text, length)) return;
    appendAsIs(out, text, length);
  }
  void appendAsIs(OutputBuffer& out, const char* text, std::size_t length) const {
    const std::size_t columns = widths_.columnsOf(text, length, width_);
    out.appendPadded(text, length, columns >= width_ ? length : length + (width_ - columns));
  }
  // Appends the shown form of `text` and returns true, or returns false when `text` is
  // shown as it is.
  bool appendShown(OutputBuffer& out, const char* text, std::size_t length) const;

  int session_encoding_ = -2;  // As libpq gives it; -2 before the first.
  std::size_t width_;
  // The row pass is made for the listing's columns of 15: its fixed-size stores pad to 15
  // or 16 columns, and the width is a constant there.
  static constexpr std::size_t kRowPassWidth = 15;
  // The longest value that the row pass writes as libpq gives it, before it knows the
  // row's length.
  static constexpr std::size_t kShortValue = 32;
  bool one_pass_;
  DisplayWidths widths_;
  // The values of the row being written, `columns_` of them (-1 before the first row).
  std::vector<Field> fields_;
  int columns_ = -1;
  // The room in the block that lets the row pass write a row of short values at once.
  std::size_t short_row_ = 0;
  bool for_terminal_;
  const char* terminal_encoding_;
  EncodingClass shown_as_ = EncodingClass::kUnknown;
  mutable std::string shown_;  // Scratch room for a shown form.
};

#endif  // PGMENU_DISPLAY_COLUMN_LAYOUT_H_
