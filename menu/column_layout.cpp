#include "menu/column_layout.h"

#include <libpq-fe.h>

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

}  // namespace

ColumnLayout::ColumnLayout(int encoding, std::size_t width, bool for_terminal)
    : encoding_(encoding),
      utf8_(std::strcmp(pg_encoding_to_char(encoding), "UTF8") == 0),
      width_(width),
      for_terminal_(for_terminal),
      controls_(controlSetOf(pg_encoding_to_char(encoding))) {}

bool ColumnLayout::appendShown(OutputBuffer& out, const char* text, std::size_t length) const {
  shown_.clear();
  if (!appendShownForm(shown_, text, length, controls_, LineEnds::kShown)) return false;
  // The escapes are ASCII: the shown form pads by its own width.
  appendAsIs(out, shown_.data(), shown_.size());
  return true;
}

void ColumnLayout::setColumns(const PGresult* result) {
  // Type numbers of the built-in types (pg_type.dat), fixed since long before any server
  // this program meets.
  constexpr Oid kAsciiTypes[] = {
      16,    // bool
      20,    // int8
      21,    // int2
      23,    // int4
      26,    // oid
      700,   // float4
      701,   // float8
      1082,  // date
      1083,  // time
      1114,  // timestamp
      1184,  // timestamptz
      1186,  // interval
      1266,  // timetz
      1700,  // numeric
      2950,  // uuid
  };
  const int columns = PQnfields(result);
  ascii_columns_.assign(static_cast<std::size_t>(columns), 0);
  for (int column = 0; column < columns; ++column) {
    const Oid type = PQftype(result, column);
    for (const Oid ascii : kAsciiTypes) {
      if (type == ascii) ascii_columns_[static_cast<std::size_t>(column)] = 1;
    }
  }
}

std::size_t ColumnLayout::columnsOf(const char* text, std::size_t length) const {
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
    const int shown = PQdsplen(text + at, encoding_);
    columns += shown < 0 ? 1 : static_cast<std::size_t>(shown);
    at += static_cast<std::size_t>(bytes);
  }
  return columns;
}
