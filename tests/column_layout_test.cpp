#include "menu/column_layout.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstring>
#include <string>

#include "support/memory_stream.h"

namespace {

// The text as the listing lays it out in a column of 15, followed by a marker that shows
// where the next column begins.
std::string laidOut(const std::string& value, const char* encoding) {
  MemoryStream stream;
  {
    const ColumnLayout layout(pg_char_to_encoding(encoding), 15);
    OutputBuffer out(stream.get());
    layout.append(out, value.data(), value.size());
    out.append("|", 1);
  }
  return stream.text();
}

TEST(ColumnLayout, PadsToFifteenTerminalColumns) {
  struct Case {
    const char* label;
    std::string value;
    std::string line;
  };
  const Case cases[] = {
      {"ASCII", "cafe", "cafe           |"},
      {"ASCII with a tab: a byte a column", "a\tb", "a\tb            |"},
      {"Latin accent, precomposed", "caf\u00e9", "caf\u00e9           |"},
      {"Latin accent, combining", "cafe\u0301", "cafe\u0301           |"},
      {"CJK", "\u65e5\u672c\u8a9e", "\u65e5\u672c\u8a9e         |"},
      {"fullwidth forms", "\uff21\uff22\uff23", "\uff21\uff22\uff23         |"},
      {"emoji outside the BMP", "\U0001F600", "\U0001F600             |"},
      {"exactly 15 columns", "\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5a",
       "\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5a|"},
      {"16 columns", "\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c",
       "\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c|"},
      {"empty", "", "               |"},
      {"a stray continuation byte", "a\x80z", "a\x80z            |"},
      {"a sequence cut short", "ab\xe6\x97", "ab\xe6\x97           |"},
      {"a control character of Latin-1's range", "\u0085x", "\u0085x             |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(laidOut(c.value, "UTF8"), c.line);
  }
}

TEST(ColumnLayout, OtherEncodingsUseTheirOwnTables) {
  // LATIN1: every byte a character. EUC_JP: two bytes a wide character.
  EXPECT_EQ(laidOut("caf\xe9", "LATIN1"), "caf\xe9           |");
  EXPECT_EQ(laidOut("\xc6\xfc\xcb\xdc", "EUC_JP"), "\xc6\xfc\xcb\xdc           |");
  EXPECT_EQ(laidOut("caf\xc3\xa9", "SQL_ASCII"), "caf\xc3\xa9          |")
      << "without an encoding every byte is one column";
}

}  // namespace
