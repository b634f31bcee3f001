#include "display/printable_ascii.h"

bool PrintableAscii::all(const char* text, std::size_t length) {
  // Whole words at a time; the tail is covered by a last word that overlaps the one before.
  if (length >= 8) {
    std::uint64_t seen = unprintable(load<std::uint64_t>(text + length - 8));
    for (std::size_t i = 0; i + 8 <= length; i += 8)
      seen |= unprintable(load<std::uint64_t>(text + i));
    return (seen & kHigh64) == 0;
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (!isPrintableByte(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

char* PrintableAscii::putLong(char* to, const char* text, std::size_t length) {
  if (!all(text, length)) return nullptr;
  std::memcpy(to, text, length);
  return to + length;
}
