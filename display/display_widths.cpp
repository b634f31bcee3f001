#include "display/display_widths.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>

#include "display/encoding_class.h"
#include "display/printable_ascii.h"
#include "display/utf8.h"

namespace {

std::size_t columnsOfWidth(int shown) { return shown < 0 ? 1 : static_cast<std::size_t>(shown); }

// The end of the run of ASCII at s[at] (a column a byte), no further than `room` columns
// and `length`: passed over a word at a time.
std::size_t asciiRunEnd(const unsigned char* s, std::size_t at, std::size_t length,
                        std::size_t room) {
  return PrintableAscii::nextAboveAscii(s, at, room < length - at ? at + room : length);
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

DisplayWidths::DisplayWidths(int encoding, bool for_terminal, const char* terminal_encoding)
    : for_terminal_(for_terminal), terminal_encoding_(terminal_encoding) {
  countIn(encoding);
}

void DisplayWidths::countIn(int encoding) {
  // Bytes in no encoding (SQL_ASCII) take the columns the terminal gives them: at a UTF-8
  // terminal, those of the UTF-8 characters they make.
  encoding_ = encoding;
  if (for_terminal_ && terminal_encoding_ != nullptr &&
      std::strcmp(terminal_encoding_, "UTF8") == 0 &&
      std::strcmp(encodingName(encoding), "SQL_ASCII") == 0) {
    encoding_ = pg_char_to_encoding("UTF8");
  }
  utf8_ = encodingClassOf(encodingName(encoding_)) == EncodingClass::kUtf8;
}

std::size_t DisplayWidths::columnsOf(const char* text, std::size_t length, std::size_t cap) const {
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
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Two characters at a time while eight bytes are left: their leads E0-EF and their
        // continuation bytes checked in one word, their blocks looked up in one table (which
        // tells no block below U+0800 uniform, so a longer form than needed goes on below).
        while (length - at >= 8) {
          std::uint64_t word = 0;
          std::memcpy(&word, s + at, 8);
          if ((word & 0xC0C0F0C0C0F0u) != 0x8080E08080E0u) break;
          const unsigned first = widths_.threeByteUniform(
              static_cast<unsigned>(((word & 0x0Fu) << 4) | ((word >> 10) & 0x0Fu)));
          const unsigned second = widths_.threeByteUniform(
              static_cast<unsigned>(((word >> 20) & 0xF0u) | ((word >> 34) & 0x0Fu)));
          if (((first | second) & Utf8Widths::kNotUniform) != 0) break;
          columns += first + second;
          at += 6;
          if (columns >= cap) return cap;
        }
#endif
      } while (at < last && (width = threeBytes(at)) <= 2);
      continue;
    } else {
      return utf8ColumnsFrom(text, length, cap, at, columns);
    }
    if (columns >= cap) return cap;
  }
  return columns;
}

std::size_t DisplayWidths::utf8ColumnsFrom(const char* text, std::size_t length, std::size_t cap,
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

std::size_t DisplayWidths::columnsByLibpq(const char* text, std::size_t length,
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

DisplayWidths::Utf8Widths::Utf8Widths() {
  blocks_.fill(kUnknown);
  three_bytes_.fill(kNotUniform);
  // The surrogates, which are no characters, are asked of libpq each time.
  std::fill(blocks_.begin() + (0xD800 >> 8), blocks_.begin() + (0xE000 >> 8), kAsked);
}

std::size_t DisplayWidths::Utf8Widths::learn(std::uint32_t code_point, const char* at,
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
    const std::uint32_t index = code_point >> 8;
    if (index >= 8 && index < three_bytes_.size()) {
      three_bytes_[index] = block <= 2 ? block : kNotUniform;
    }
  }
  if (block != kAsked) return of(code_point, at, encoding);
  return libpqColumns(code_point, at, encoding);
}
