#include "menu/column_layout.h"

#include <libpq-fe.h>

#include <cstring>

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// In UTF-8, libpq's tables take a lead byte's word for the length of its sequence; a
// sequence that is cut short or badly led is counted a byte at a time instead.
bool isWholeUtf8Sequence(const unsigned char* s, int length) {
  if (s[0] < 0xC2 || s[0] > 0xF4) return false;
  for (int i = 1; i < length; ++i) {
    if (!isContinuation(s[i])) return false;
  }
  return true;
}

std::size_t columnsOfWidth(int shown) { return shown < 0 ? 1 : static_cast<std::size_t>(shown); }

}  // namespace

ColumnLayout::ColumnLayout(int encoding, std::size_t width)
    : encoding_(encoding),
      utf8_(std::strcmp(pg_encoding_to_char(encoding), "UTF8") == 0),
      width_(width),
      one_pass_(width == 15 || width == 16) {}

void ColumnLayout::appendRows(OutputBuffer& out, const PGresult* result) {
  const int rows = PQntuples(result);
  const int columns = PQnfields(result);
  fields_.resize(static_cast<std::size_t>(columns));
  Field* const fields = fields_.data();
  for (int row = 0; row < rows; ++row) {
    std::size_t total = 0;
    for (int column = 0; column < columns; ++column) {
      Field& field = fields[column];
      field.text = PQgetvalue(result, row, column);
      field.length = static_cast<std::size_t>(PQgetlength(result, row, column));
      total += field.length;
    }
    appendRow(out, fields, fields_.size(), total);
  }
}

void ColumnLayout::appendRow(OutputBuffer& out, const Field* fields, std::size_t count,
                             std::size_t total) {
  // What the rest of the row may take in the block, line end included.
  std::size_t bound = total + count * width_ + 1;
  std::size_t column = 0;
  char* to = one_pass_ ? out.reserve(bound) : nullptr;
  while (to != nullptr && column < count) {
    const Field& field = fields[column++];
    bound -= field.length + width_;
    // Printable ASCII: a byte a column, written straight into the block.
    if (char* end = OutputBuffer::putPrintable(to, field.text, field.length, width_)) {
      to = end;
      continue;
    }
    // Anything else takes the general path.
    out.commit(to);
    appendGeneral(out, field.text, field.length);
    to = out.reserve(bound);
  }
  if (to != nullptr) {
    *to++ = '\n';
    out.commit(to);
    return;
  }
  // The rest of the row does not fit the block's room: value by value, each checked.
  for (; column < count; ++column) append(out, fields[column].text, fields[column].length);
  out.appendChar('\n');
}

std::size_t ColumnLayout::columnsOf(const char* text, std::size_t length) const {
  if (!utf8_) return columnsByLibpq(text, length);
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t columns = 0;
  std::size_t at = 0;
  while (at < length) {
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
      ++columns;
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
    at += bytes;
  }
  return columns;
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
    if (bytes < 1 || static_cast<std::size_t>(bytes) > length - at ||
        (utf8_ && !isWholeUtf8Sequence(s, bytes))) {
      ++columns;
      ++at;
      continue;
    }
    columns += columnsOfWidth(PQdsplen(text + at, encoding_));
    at += static_cast<std::size_t>(bytes);
  }
  return columns;
}

std::size_t ColumnLayout::Utf8Widths::of(std::uint32_t code_point, const char* at, int encoding) {
  if (page_of_.empty()) page_of_.assign(kPages, 0);
  std::uint16_t& page = page_of_[code_point >> 8];
  if (page == 0) {
    pages_.emplace_back();
    pages_.back().fill(kUnknown);
    page = static_cast<std::uint16_t>(pages_.size());
  }
  unsigned char& width = pages_[page - 1u][code_point & 0xFFu];
  if (width == kUnknown) {
    width = static_cast<unsigned char>(columnsOfWidth(PQdsplen(at, encoding)));
  }
  return width;
}
