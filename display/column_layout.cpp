#include "display/column_layout.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>

#include "display/utf8.h"

namespace {

std::size_t columnsOfWidth(int shown) { return shown < 0 ? 1 : static_cast<std::size_t>(shown); }

// Where the first byte above ASCII in s[at, length) is, or `length`: a word at a time,
// the last word of a text of eight bytes or more overlapping the one before.
std::size_t nextAboveAscii(const unsigned char* s, std::size_t at, std::size_t length) {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (length >= 8) {
    std::uint64_t word = 0;
    for (; at + 8 <= length; at += 8) {
      std::memcpy(&word, s + at, 8);
      if ((word & kHigh) != 0)
        return at + (static_cast<std::size_t>(__builtin_ctzll(word & kHigh)) >> 3);
    }
    if (at == length) return at;
    // The last bytes: the word that ends the text, without those before `at`.
    std::memcpy(&word, s + length - 8, 8);
    const std::uint64_t high = (word & kHigh) >> ((at - (length - 8)) * 8);
    return high == 0 ? length : at + (static_cast<std::size_t>(__builtin_ctzll(high)) >> 3);
  }
#else
  for (std::uint64_t word = 0; at + 8 <= length; at += 8) {
    std::memcpy(&word, s + at, 8);
    if ((word & kHigh) != 0) break;
  }
#endif
  while (at < length && s[at] < 0x80) ++at;
  return at;
}

// The end of the run of ASCII at s[at] (a column a byte), no further than `room` columns
// and `length`: passed over a word at a time.
std::size_t asciiRunEnd(const unsigned char* s, std::size_t at, std::size_t length,
                        std::size_t room) {
  return nextAboveAscii(s, at, room < length - at ? at + room : length);
}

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

// The columns libpq gives the character `code_point`, whose UTF-8 sequence is at `at`.
std::size_t libpqColumns(std::uint32_t code_point, const char* at, int encoding) {
  // libpq 16 and later give SOFT HYPHEN (U+00AD) no column, as a format character; a
  // terminal draws it as a hyphen one column wide, as libpq 15 reckoned it.
  constexpr std::uint32_t kSoftHyphen = 0xAD;
  return code_point == kSoftHyphen ? 1 : columnsOfWidth(characterWidth(at, encoding));
}

// Writes the shortest UTF-8 sequence of `code_point` (at least U+0080) at `to`.
void encodeUtf8(std::uint32_t code_point, char* to) {
  const auto byte = [](std::uint32_t value) { return static_cast<char>(value); };
  if (code_point < 0x800) {
    to[0] = byte(0xC0 | (code_point >> 6));
    to[1] = byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    to[0] = byte(0xE0 | (code_point >> 12));
    to[1] = byte(0x80 | ((code_point >> 6) & 0x3F));
    to[2] = byte(0x80 | (code_point & 0x3F));
  } else {
    to[0] = byte(0xF0 | (code_point >> 18));
    to[1] = byte(0x80 | ((code_point >> 12) & 0x3F));
    to[2] = byte(0x80 | ((code_point >> 6) & 0x3F));
    to[3] = byte(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

ColumnLayout::ColumnLayout(int encoding, std::size_t width, bool for_terminal,
                           const char* terminal_encoding)
    : width_(width),
      one_pass_(width == kRowPassWidth),
      for_terminal_(for_terminal),
      terminal_encoding_(terminal_encoding) {
  followEncoding(encoding);
}

void ColumnLayout::changeEncoding(int encoding) {
  session_encoding_ = encoding;
  // Bytes in no encoding (SQL_ASCII) take the columns the terminal gives them: at a UTF-8
  // terminal, those of the UTF-8 characters they make.
  encoding_ = encoding;
  if (for_terminal_ && terminal_encoding_ != nullptr &&
      std::strcmp(terminal_encoding_, "UTF8") == 0 &&
      std::strcmp(encodingName(encoding), "SQL_ASCII") == 0) {
    encoding_ = pg_char_to_encoding("UTF8");
  }
  utf8_ = encodingClassOf(encodingName(encoding_)) == EncodingClass::kUtf8;
  shown_as_ = shownClassOf(encoding, terminal_encoding_);
}

bool ColumnLayout::appendShown(OutputBuffer& out, const char* text, std::size_t length) const {
  shown_.clear();
  if (!appendShownForm(shown_, text, length, shown_as_, LineEnds::kShown)) return false;
  // The escapes are ASCII: the shown form pads by its own width.
  appendAsIs(out, shown_.data(), shown_.size());
  return true;
}

void ColumnLayout::appendRows(OutputBuffer& out, const PGresult* result) {
  const int rows = PQntuples(result);
  const int columns = PQnfields(result);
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
      bool shown = false;  // The value at `column` has a shown form, in shown_.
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
        if (next == nullptr) {
          shown = true;
          break;
        }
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
      if (shown) {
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
  const int columns = PQnfields(result);
  for (int column = from; column < columns; ++column) {
    fields_[static_cast<std::size_t>(column)] = {
        PQgetvalue(result, row, column),
        static_cast<std::size_t>(PQgetlength(result, row, column))};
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
  const std::size_t columns = columnsOf(field.text, field.length, width_);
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

std::size_t ColumnLayout::columnsOf(const char* text, std::size_t length, std::size_t cap) const {
  if (!utf8_) return columnsByLibpq(text, length, cap);
  // ASCII, and characters of two or three bytes in blocks of one width, are counted here,
  // calling nothing; from the first other character on, utf8ColumnsFrom() counts.
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  // The width of the character of three bytes at s[at], at least three bytes before the
  // end, when it is in its shortest form and its block, which its first two bytes name,
  // is of one width; else more than 2. Its lead byte E0-EF gives the block's first four
  // bits; a block of U+0800 or more (after E0 a second byte of A0 or more) is its
  // shortest form.
  const auto threeBytes = [s, this](std::size_t at) {
    const unsigned second = s[at + 1] ^ 0x80u;
    const unsigned third = s[at + 2] ^ 0x80u;
    const unsigned block = ((s[at] - 0xE0u) << 4) | (second >> 2);
    if ((second | third) >= 0x40 || block - 8u >= 0x100u - 8u) return 3u;
    return widths_.uniform(block);
  };
  std::size_t columns = 0;
  std::size_t at = 0;
  while (at < length) {
    const unsigned lead = s[at];
    unsigned width = 3;
    if (lead < 0x80) {
      const std::size_t run_end = asciiRunEnd(s, at, length, cap - columns);
      columns += run_end - at;
      at = run_end;
    } else if (lead - 0xC2u < 0x1Eu && length - at >= 2 && (s[at + 1] ^ 0x80u) < 0x40 &&
               (width = widths_.uniform((lead & 0x1Fu) >> 2)) <= 2) {
      // Two bytes: accented Latin, Greek, Cyrillic and others.
      columns += width;
      at += 2;
    } else if (length - at >= 3 && (width = threeBytes(at)) <= 2) {
      // Three bytes, the characters of most of the world's scripts, and those after it
      // while three bytes are left (`at` short of `last`).
      const std::size_t last = length - 2;
      do {
        columns += width;
        at += 3;
        if (columns >= cap) return cap;
      } while (at < last && (width = threeBytes(at)) <= 2);
      continue;
    } else {
      return utf8ColumnsFrom(text, length, cap, at, columns);
    }
    if (columns >= cap) return cap;
  }
  return columns;
}

std::size_t ColumnLayout::utf8ColumnsFrom(const char* text, std::size_t length, std::size_t cap,
                                          std::size_t at, std::size_t columns) const {
  // Every byte counts one column, but for a whole sequence of several bytes, which counts
  // as wide as libpq says its character is. A sequence cut short, badly led or badly
  // continued is counted a byte at a time; a longer form than the code point needs, a
  // surrogate or a code point past Unicode's last is given to libpq as it is, not
  // remembered.
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (at < length) {
    if (s[at] < 0x80) {
      const std::size_t run_end = asciiRunEnd(s, at, length, cap - columns);
      columns += run_end - at;
      at = run_end;
    } else {
      const Utf8Sequence sequence = decodeUtf8(s + at, length - at);
      if (sequence.bytes == 0) {
        ++columns;
        ++at;
      } else {
        columns += sequence.well_formed ? widths_.of(sequence.code_point, text + at, encoding_)
                                        : columnsOfWidth(characterWidth(text + at, encoding_));
        at += sequence.bytes;
      }
    }
    if (columns >= cap) return cap;
  }
  return columns;
}

std::size_t ColumnLayout::columnsByLibpq(const char* text, std::size_t length,
                                         std::size_t cap) const {
  std::size_t columns = 0;
  std::size_t at = 0;
  while (at < length && columns < cap) {
    const auto* s = reinterpret_cast<const unsigned char*>(text + at);
    if (*s < 0x80) {
      ++columns;
      ++at;
      continue;
    }
    const int bytes = characterLength(text + at, encoding_);
    if (bytes < 1 || static_cast<std::size_t>(bytes) > length - at) {
      ++columns;
      ++at;
      continue;
    }
    columns += columnsOfWidth(characterWidth(text + at, encoding_));
    at += static_cast<std::size_t>(bytes);
  }
  return std::min(columns, cap);
}

ColumnLayout::Utf8Widths::Utf8Widths() {
  blocks_.fill(kUnknown);
  // The surrogates, which are no characters, are asked of libpq each time.
  std::fill(blocks_.begin() + (0xD800 >> 8), blocks_.begin() + (0xE000 >> 8), kAsked);
}

std::size_t ColumnLayout::Utf8Widths::learn(std::uint32_t code_point, const char* at,
                                            int encoding) {
  unsigned char& block = blocks_[code_point >> 8];
  if (block == kUnknown) {
    const std::uint32_t first = code_point & ~0xFFu;
    Mixed widths{};
    int common = -1;  // The width every character of the block has taken so far.
    bool mixed = false;
    bool kept = true;  // Every width fits the block's 2 bits.
    for (std::uint32_t c = first; c <= first + 0xFF; ++c) {
      // ASCII is never looked up here.
      if (c < 0x80) continue;
      char sequence[5] = {};
      encodeUtf8(c, sequence);
      const std::size_t width = libpqColumns(c, sequence, encoding);
      if (width > 2) {
        kept = false;
        break;
      }
      if (common < 0) common = static_cast<int>(width);
      mixed = mixed || static_cast<int>(width) != common;
      widths[(c & 0xFFu) >> 2] |= static_cast<unsigned char>(width << ((c & 3u) * 2));
    }
    if (kept && common >= 0 && !mixed) {
      block = static_cast<unsigned char>(common);
    } else if (kept && common >= 0 && mixed_.size() < kMaxMixed) {
      block = static_cast<unsigned char>(kFirstMixed + mixed_.size());
      mixed_.push_back(widths);
    } else {
      block = kAsked;
    }
  }
  if (block != kAsked) return of(code_point, at, encoding);
  return libpqColumns(code_point, at, encoding);
}
