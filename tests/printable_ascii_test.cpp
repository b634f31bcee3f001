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

}  // namespace
