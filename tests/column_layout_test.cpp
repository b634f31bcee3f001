#include "menu/column_layout.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstring>
#include <string>

#include "support/memory_stream.h"

namespace {

// The text as the listing lays it out in a column of 15, followed by a marker that shows
// where the next column begins.
std::string laidOut(const std::string& value, const char* encoding, bool for_terminal = false) {
  MemoryStream stream;
  {
    const ColumnLayout layout(pg_char_to_encoding(encoding), 15, for_terminal);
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

TEST(ColumnLayout, AtATerminalAShownFormPadsByItsOwnWidth) {
  struct Case {
    const char* label;
    std::string value;
    const char* encoding;
    std::string line;
  };
  const Case cases[] = {
      {"plain ASCII", "alice", "UTF8", "alice          |"},
      {"ESC: four columns", "\x1b", "UTF8", "\\x1B           |"},
      {"a cursor move and a CR", "\x1b[1A\r", "UTF8", "\\x1B[1A\\r      |"},
      {"C1 in UTF-8: six columns", "\u009b", "UTF8", "\\u009B         |"},
      {"a wide letter and an escape", "\u65e5\x07", "UTF8", "\u65e5\\x07         |"},
      {"a cut sequence", "ab\xe6\x97", "UTF8", "ab\\xE6\\x97     |"},
      {"C1 in LATIN1", "caf\xe9\x9b", "LATIN1", "caf\xe9\\x9B       |"},
      {"0x9B in WIN1252, a letter", "caf\x9b", "WIN1252", "caf\x9b           |"},
      {"a shown form wider than the column", "\x1b\x1b\x1b\x1b", "UTF8", "\\x1B\\x1B\\x1B\\x1B|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(laidOut(c.value, c.encoding, true), c.line);
    EXPECT_EQ(laidOut(c.value, c.encoding, false).substr(0, c.value.size()), c.value)
        << "a layout for a pipe keeps the bytes";
  }
}

}  // namespace
