#ifndef PGMENU_DISPLAY_UTF8_H_
#define PGMENU_DISPLAY_UTF8_H_

#include <cstddef>
#include <cstdint>

// The one reading of UTF-8 that the display makes: how the shown forms tell a character
// from a byte of none, and how the column layout finds the code point to ask the width of.

// The sequence at the start of s[0, length), whose first byte is above ASCII.
struct Utf8Sequence {
  // Its bytes, as its lead byte gives them (C2-DF two, E0-EF three, F0-F4 four), when
  // that many are there and all but the first are continuation bytes; 0 otherwise (a lead
  // byte 80-C1 or F5-FF, a sequence cut short or badly continued).
  std::size_t bytes;
  std::uint32_t code_point;  // Its value, when `bytes` is not 0.
  // True for a character: the shortest form of a code point up to U+10FFFF that is no
  // surrogate.
  bool well_formed;
};

inline Utf8Sequence decodeUtf8(const unsigned char* s, std::size_t length) {
  const unsigned char lead = s[0];
  const std::size_t bytes = lead < 0xC2   ? 0
                            : lead < 0xE0 ? 2
                            : lead < 0xF0 ? 3
                            : lead < 0xF5 ? 4
                                          : 0;
  if (bytes == 0 || bytes > length) return {0, 0, false};
  std::uint32_t code_point = lead & (0x7Fu >> bytes);
  for (std::size_t i = 1; i < bytes; ++i) {
    if ((s[i] & 0xC0) != 0x80) return {0, 0, false};
    code_point = (code_point << 6) | (s[i] & 0x3Fu);
  }
  const bool well_formed =
      bytes == 2 ||
      (bytes == 3 && code_point >= 0x800 && (code_point < 0xD800 || code_point > 0xDFFF)) ||
      (bytes == 4 && code_point >= 0x10000 && code_point <= 0x10FFFF);
  return {bytes, code_point, well_formed};
}

#endif  // PGMENU_DISPLAY_UTF8_H_
