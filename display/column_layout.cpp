#include "display/column_layout.h"

#include <libpq-fe.h>

#include <algorithm>

namespace {

// Copies `length` bytes from `from` to `to`: a value of up to 32 bytes by two moves of
// fixed size that overlap, within both texts, a longer one by memcpy.
void copyValue(char* to, const char* from, std::size_t length) {
  if (length > 32) {
    std::copy_n(from, length, to);
  } else if (length >= 16) {
    std::copy_n(from, 16, to);
    std::copy_n(from + length - 16, 16, to + length - 16);
  } else if (length >= 8) {
    std::copy_n(from, 8, to);
    std::copy_n(from + length - 8, 8, to + length - 8);
  } else if (length >= 4) {
    std::copy_n(from, 4, to);
    std::copy_n(from + length - 4, 4, to + length - 4);
  } else if (length > 0) {
    std::copy_n(from, 1, to);
    std::copy_n(from + length / 2, 1, to + length / 2);
    std::copy_n(from + length - 1, 1, to + length - 1);
  }
}

}  // namespace

ColumnLayout::ColumnLayout(int encoding, std::size_t width, bool for_terminal,
                           const char* terminal_encoding)
    : width_(width),
      one_pass_(width == kRowPassWidth),
      widths_(encoding, for_terminal, terminal_encoding),
      for_terminal_(for_terminal),
      terminal_encoding_(terminal_encoding) {
  followEncoding(encoding);
}

void ColumnLayout::changeEncoding(int encoding) {
  session_encoding_ = encoding;
  widths_.countIn(encoding);
  shown_as_ = shownClassOf(encoding, terminal_encoding_);
}

bool ColumnLayout::appendShown(OutputBuffer& out, const char* text, std::size_t length) const {
  shown_.clear();
  if (!appendShownForm(shown_, text, length, shown_as_, LineEnds::kShown)) return false;
  // The escapes are ASCII: the shown form pads by its own width.
  appendAsIs(out, shown_.data(), shown_.size());
  return true;
}

void ColumnLayout::appendRows(OutputBuffer& out, const PGresult* result, int rows, int columns) {
  // Every result of a listing has the same columns: what follows from them is set once.
  if (columns != columns_) fitColumns(columns);
  const auto count = static_cast<std::size_t>(columns);
  Field* const fields = fields_.data();
  if (columns == 0) {  // SELECT FROM a table: a line end for each row.
    for (int row = 0; row < rows; ++row) out.appendChar('\n');
    return;
  }
  const std::size_t short_row = short_row_;
  for (int row = 0; row < rows; ++row) {
    int column = 0;  // The row's first value not written yet.
    if (one_pass_ && out.hasRoom(short_row)) {
      char* to = out.end();
      for (;;) {
        // Printable ASCII: the common case, checked and copied at once.
        do {
          const char* text = PQgetvalue(result, row, column);
          const auto length = static_cast<std::size_t>(PQgetlength(result, row, column));
          char* next = length <= kShortValue ? PrintableAscii::put(to, text, length, kRowPassWidth)
                                             : nullptr;
          if (next == nullptr) {
            fields[column] = {text, length};
            break;
          }
          to = next;
        } while (++column < columns);
        if (column == columns || fields[column].length > kShortValue) break;
        char* next = putOther(to, fields[column]);
        if (next == nullptr) break;  // Its shown form is in shown_.
        to = next;
        if (++column == columns) break;
      }
      if (column == columns) {
        *to++ = '\n';
        out.commit(to);
        continue;
      }
      out.commit(to);
      fetchFields(result, row, column + 1);
      if (fields[column].length <= kShortValue) {  // A shown form, which putOther made.
        appendRowFrom(out, fields, static_cast<std::size_t>(column), count, true);
        continue;
      }
    } else {
      fetchFields(result, row, 0);
    }
    const auto first = static_cast<std::size_t>(column);
    writeRow(out, fields + first, count - first, restBound(fields, first, count));
  }
}

void ColumnLayout::fitColumns(int columns) {
  columns_ = columns;
  const auto count = static_cast<std::size_t>(columns);
  fields_.resize(count);
  // Values of up to kShortValue bytes, the most of a listing, are written as libpq gives
  // them, while the block has room for a row of such values.
  short_row_ = one_pass_ ? count * (kShortValue + 16) + 1 : 0;
}

void ColumnLayout::fetchFields(const PGresult* result, int row, int from) {
  const int columns = columns_;
  for (int column = from; column < columns; ++column) {
    fields_[static_cast<std::size_t>(column)] = {
        PQgetvalue(result, row, column),
        static_cast<std::size_t>(PQgetlength(result, row, column))};
  }
}

inline std::size_t ColumnLayout::rowPadding(std::size_t count) const {
  // Without the row pass, a bound that no block has room for.
  return one_pass_ ? count * width_ + 1 : OutputBuffer::kCapacity + 1;
}

inline void ColumnLayout::writeRow(OutputBuffer& out, const Field* fields, std::size_t count,
                                   std::size_t bound) {
  if (!out.hasRoom(bound)) {
    appendRowFrom(out, fields, 0, count, false);
    return;
  }
  // The block has room for the whole row: printable ASCII takes a byte a column and is
  // written straight into it.
  char* to = out.end();
  constexpr std::size_t width = kRowPassWidth;
  const Field* const end = fields + count;
  const Field* field = fields;
  do {
    char* next = PrintableAscii::put(to, field->text, field->length, width);
    if (next == nullptr) {
      next = putOther(to, *field);
      if (next == nullptr) {
        out.commit(to);
        appendRowFrom(out, fields, static_cast<std::size_t>(field - fields), count, true);
        return;
      }
    }
    to = next;
  } while (++field != end);
  *to++ = '\n';
  out.commit(to);
}

std::size_t ColumnLayout::restBound(const Field* fields, std::size_t column,
                                    std::size_t count) const {
  std::size_t bound = rowPadding(count - column);
  for (std::size_t i = column; i < count; ++i) bound += fields[i].length;
  return bound;
}

char* ColumnLayout::putOther(char* to, const Field& field) const {
  if (for_terminal_) {
    shown_.clear();
    if (appendShownForm(shown_, field.text, field.length, shown_as_, LineEnds::kShown)) {
      return nullptr;
    }
  }
  const std::size_t columns = widths_.columnsOf(field.text, field.length, width_);
  copyValue(to, field.text, field.length);
  to += field.length;
  // Sixteen blanks at once; what the padding does not take is written over by what comes
  // next, or is the one byte the row's room holds beyond its line end.
  static_assert(kRowPassWidth < 16, "the blanks cover the padding");
  std::fill_n(to, 16, ' ');
  return columns < width_ ? to + (width_ - columns) : to;
}

void ColumnLayout::appendRowFrom(OutputBuffer& out, const Field* fields, std::size_t column,
                                 std::size_t count, bool shown) {
  char* to = nullptr;
  if (shown) {
    // A shown form may be longer than the room kept for its value: it takes the general
    // path, and then the rest of the row needs room again.
    appendAsIs(out, shown_.data(), shown_.size());
    ++column;
    to = out.reserve(restBound(fields, column, count));
  }
  while (to != nullptr) {
    if (column == count) {
      *to++ = '\n';
      out.commit(to);
      return;
    }
    const Field field = fields[column++];
    char* end = PrintableAscii::put(to, field.text, field.length, width_);
    if (end == nullptr) end = putOther(to, field);
    if (end != nullptr) {
      to = end;
      continue;
    }
    out.commit(to);
    appendAsIs(out, shown_.data(), shown_.size());
    to = out.reserve(restBound(fields, column, count));
  }
  // The row does not fit the block's room: value by value, each checked.
  for (; column < count; ++column) append(out, fields[column].text, fields[column].length);
  out.appendChar('\n');
}
