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
  const std::uint32_t lead = s[0];
  constexpr Utf8Sequence kNone{0, 0, false};
  // A continuation byte is 0x80-0xBF: its value less 0x80 is below 0x40.
  if (lead < 0xE0) {
    if (lead < 0xC2 || length < 2 || (s[1] ^ 0x80u) >= 0x40) return kNone;
    return {2, ((lead & 0x1Fu) << 6) | (s[1] & 0x3Fu), true};
  }
  if (lead < 0xF0) {
    if (length < 3 || ((s[1] ^ 0x80u) | (s[2] ^ 0x80u)) >= 0x40) return kNone;
    const std::uint32_t code_point =
        ((lead & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    // At least U+0800, and no surrogate (U+D800-U+DFFF).
    return {3, code_point, code_point >= 0x800 && code_point - 0xD800u >= 0x800};
  }
  if (lead > 0xF4 || length < 4 || ((s[1] ^ 0x80u) | (s[2] ^ 0x80u) | (s[3] ^ 0x80u)) >= 0x40) {
    return kNone;
  }
  const std::uint32_t code_point =
      ((lead & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
  return {4, code_point, code_point - 0x10000u <= 0x10FFFFu - 0x10000u};
}

#endif  // PGMENU_DISPLAY_UTF8_H_
