#include "db/column_layout.h"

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

ColumnLayout::ColumnLayout(int encoding, std::size_t width)
    : encoding_(encoding),
      utf8_(std::strcmp(pg_encoding_to_char(encoding), "UTF8") == 0),
      width_(width) {}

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
