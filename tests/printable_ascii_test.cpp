#include "display/printable_ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableAscii, PassesPrintableAsciiOnly) {
  // Every byte value at every position of texts of one to twenty bytes: the check must
  // never pass a text holding a byte that has a shown form at a terminal.
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(length, 'x');
        text[at] = static_cast<char>(byte);
        const bool printable = byte >= 0x20 && byte < 0x7F;
        ASSERT_EQ(PrintableAscii::all(text.data(), text.size()), printable)
            << "byte " << byte << " at " << at << " of " << length;
      }
    }
  }
  EXPECT_TRUE(PrintableAscii::all("", 0));
}

TEST(PrintableAscii, FindsTheFirstByteAboveAsciiFromAnyStart) {
  // A byte above ASCII at every position, before the start too (the last word of a text
  // overlaps bytes before it), from every start: the first at or after the start is found,
  // as a byte-by-byte search finds it.
  for (std::size_t length = 0; length <= 24; ++length) {
    for (std::size_t high = 0; high <= length; ++high) {
      std::string text(length, 'x');
      if (high < length) text[high] = static_cast<char>(0x80 + static_cast<int>(high));
      if (length > 3) text[length / 3] = '\xff';
      const auto* s = reinterpret_cast<const unsigned char*>(text.data());
      for (std::size_t at = 0; at <= length; ++at) {
        std::size_t expected = at;
        while (expected < length && s[expected] < 0x80) ++expected;
        ASSERT_EQ(PrintableAscii::nextAboveAscii(s, at, length), expected)
            << "from " << at << " of " << length << ", a high byte at " << high;
      }
    }
  }
}

}  // namespace
