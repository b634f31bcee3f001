#include "display/column_layout.h"

#include <libpq-fe.h>

#include <cstring>

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::size_t columnsOfWidth(int shown) { return shown < 0 ? 1 : static_cast<std::size_t>(shown); }

}  // namespace

ColumnLayout::ColumnLayout(int encoding, std::size_t width, bool for_terminal)
    : encoding_(encoding),
      utf8_(std::strcmp(pg_encoding_to_char(encoding), "UTF8") == 0),
      width_(width),
      one_pass_(width == kRowPassWidth),
      for_terminal_(for_terminal),
      controls_(controlSetOf(pg_encoding_to_char(encoding))) {}

bool ColumnLayout::appendShown(OutputBuffer& out, const char* text, std::size_t length) const {
  shown_.clear();
  if (!appendShownForm(shown_, text, length, controls_, LineEnds::kShown)) return false;
  // The escapes are ASCII: the shown form pads by its own width.
  appendAsIs(out, shown_.data(), shown_.size());
  return true;
}

void ColumnLayout::appendRows(OutputBuffer& out, const PGresult* result) {
  const int rows = PQntuples(result);
  const int columns = PQnfields(result);
  const auto count = static_cast<std::size_t>(columns);
  fields_.resize(count);
  Field* const fields = fields_.data();
  if (columns == 0) {  // SELECT FROM a table: a line end for each row.
    for (int row = 0; row < rows; ++row) out.appendChar('\n');
    return;
  }
  const std::size_t padding = rowPadding(count);
  for (int row = 0; row < rows; ++row) {
    std::size_t bound = padding;
    int column = 0;
    do {
      Field& field = fields[column];
      field.text = PQgetvalue(result, row, column);
      field.length = static_cast<std::size_t>(PQgetlength(result, row, column));
      bound += field.length;
    } while (++column < columns);
    writeRow(out, fields, count, bound);
  }
}

void ColumnLayout::appendRow(OutputBuffer& out, const Field* fields, std::size_t count) {
  if (count == 0) {
    out.appendChar('\n');
    return;
  }
  std::size_t bound = rowPadding(count);
  for (std::size_t i = 0; i < count; ++i) bound += fields[i].length;
  writeRow(out, fields, count, bound);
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
    char* next = OutputBuffer::putPrintable(to, field->text, field->length, width);
    if (next == nullptr) {
      out.commit(to);
      appendRowFrom(out, fields, static_cast<std::size_t>(field - fields), count, true);
      return;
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

void ColumnLayout::appendRowFrom(OutputBuffer& out, const Field* fields, std::size_t column,
                                 std::size_t count, bool not_printable) {
  char* to = nullptr;
  if (not_printable) {
    // Anything but printable ASCII takes the general path; then the rest of the row needs
    // room again.
    appendGeneral(out, fields[column].text, fields[column].length);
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
    if (char* end = OutputBuffer::putPrintable(to, field.text, field.length, width_)) {
      to = end;
      continue;
    }
    out.commit(to);
    appendGeneral(out, field.text, field.length);
    to = out.reserve(restBound(fields, column, count));
  }
  // The row does not fit the block's room: value by value, each checked.
  for (; column < count; ++column) append(out, fields[column].text, fields[column].length);
  out.appendChar('\n');
}

std::size_t ColumnLayout::columnsOf(const char* text, std::size_t length) const {
  if (!utf8_) return columnsByLibpq(text, length);
  // Every byte counts one column, but for a whole sequence of several bytes, which counts
  // as wide as libpq says its character is.
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t columns = length;
  std::size_t at = 0;
  for (;;) {
    // Runs of ASCII are passed over a word at a time.
    for (std::uint64_t word = 0; at + 8 <= length; at += 8) {
      std::memcpy(&word, s + at, 8);
      if ((word & 0x8080808080808080u) != 0) break;
    }
    while (at < length && s[at] < 0x80) ++at;
    if (at == length) return columns;
    const unsigned char lead = s[at];
    // libpq's length of a sequence by its lead byte; one that is cut short, badly led or
    // badly continued is counted a byte at a time.
    const std::size_t bytes = lead < 0xC2   ? 1
                              : lead < 0xE0 ? 2
                              : lead < 0xF0 ? 3
                              : lead < 0xF5 ? 4
                                            : 1;
    if (bytes == 1 || bytes > length - at || !isContinuation(s[at + 1]) ||
        (bytes > 2 && !isContinuation(s[at + 2])) || (bytes > 3 && !isContinuation(s[at + 3]))) {
      ++at;
      continue;
    }
    std::uint32_t code_point = lead & (0x7Fu >> bytes);
    for (std::size_t i = 1; i < bytes; ++i) code_point = (code_point << 6) | (s[at + i] & 0x3Fu);
    // A longer form than the code point needs, or a code point past Unicode's last, is
    // given to libpq as it is, not remembered.
    const bool shortest = bytes == 2 || (bytes == 3 && code_point >= 0x800) ||
                          (bytes == 4 && code_point >= 0x10000 && code_point <= 0x10FFFF);
    columns += shortest ? widths_.of(code_point, text + at, encoding_)
                        : columnsOfWidth(PQdsplen(text + at, encoding_));
    columns -= bytes;
    at += bytes;
  }
}

std::size_t ColumnLayout::columnsByLibpq(const char* text, std::size_t length) const {
  std::size_t columns = 0;
  std::size_t at = 0;
  while (at < length) {
    const auto* s = reinterpret_cast<const unsigned char*>(text + at);
    if (*s < 0x80) {
      ++columns;
      ++at;
      continue;
    }
    const int bytes = PQmblen(text + at, encoding_);
    if (bytes < 1 || static_cast<std::size_t>(bytes) > length - at) {
      ++columns;
      ++at;
      continue;
    }
    columns += columnsOfWidth(PQdsplen(text + at, encoding_));
    at += static_cast<std::size_t>(bytes);
  }
  return columns;
}

std::size_t ColumnLayout::Utf8Widths::ask(std::uint32_t code_point, const char* at, int encoding) {
  std::unique_ptr<Page>& page = pages_[code_point >> 8];
  if (!page) {
    page = std::make_unique<Page>();
    page->fill(kUnknown);
  }
  const std::size_t width = columnsOfWidth(PQdsplen(at, encoding));
  (*page)[code_point & 0xFFu] = static_cast<unsigned char>(width);
  return width;
}
