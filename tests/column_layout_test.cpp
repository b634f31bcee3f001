#include "display/column_layout.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "db/owners.h"
#include "display/display_widths.h"
#include "support/memory_stream.h"

namespace {

// The text as the listing lays it out in a column of 15, followed by a marker that shows
// where the next column begins.
std::string laidOut(const std::string& value, const char* encoding, bool for_terminal = false,
                    const char* terminal_encoding = nullptr) {
  MemoryStream stream;
  {
    const ColumnLayout layout(pg_char_to_encoding(encoding), 15, for_terminal, terminal_encoding);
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
      {"a tab, which would move the rest of the row", "tab\tx", "UTF8", "tab\\tx         |"},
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

TEST(ColumnLayout, AtATerminalTheStricterOfTheSessionsAndTheTerminalsRulesHolds) {
  // The session's encoding names the bytes the server sends; the terminal's how the screen
  // reads them. A byte or character that either takes for a control is written out.
  struct Case {
    const char* label;
    std::string value;
    const char* session;
    const char* terminal;
    std::string line;
  };
  const Case cases[] = {
      {"U+00DB (C3 9B) at an ISO 8859 terminal", "\u00db2J", "UTF8", "LATIN1",
       "\\xC3\\x9B2J     |"},
      {"U+009B at an ISO 8859 terminal", "A\u009b2J", "UTF8", "LATIN1", "A\\u009B2J      |"},
      {"UTF-8 letters without a C1 byte at an ISO 8859 terminal", "caf\u00e9", "UTF8", "LATIN1",
       "(as is)"},
      {"WIN1252's C2 9B at a UTF-8 terminal",
       "\xc2\x9b"
       "2J",
       "WIN1252", "UTF8", "\\u009B2J       |"},
      {"BIG5's C2 9B at a UTF-8 terminal",
       "\xc2\x9b"
       "2J",
       "BIG5", "UTF8", "\\u009B2J       |"},
      {"WIN1252's 0x9B alone at a UTF-8 terminal", "caf\x9b", "WIN1252", "UTF8",
       "caf\\x9B        |"},
      {"LATIN1's letter and C1 at a UTF-8 terminal", "caf\xe9\x9b", "LATIN1", "UTF8",
       "caf\\xE9\\x9B    |"},
      {"LATIN1's C3 9B at a UTF-8 terminal", "\xc3\x9b", "LATIN1", "UTF8", "\\xC3\\x9B       |"},
      {"SQL_ASCII's UTF-8 letters at a UTF-8 terminal: their columns there", "caf\u00e9 \u65e5",
       "SQL_ASCII", "UTF8", "caf\u00e9 \u65e5        |"},
      {"SQL_ASCII's C2 9B at a UTF-8 terminal", "\xc2\x9b", "SQL_ASCII", "UTF8",
       "\\u009B         |"},
      {"SQL_ASCII's stray byte at a UTF-8 terminal", "caf\xe9", "SQL_ASCII", "UTF8",
       "caf\\xE9        |"},
      {"0x9B in WIN1252 at a KOI8-R terminal: letters both", "caf\x9b", "WIN1252", "KOI8R",
       "(as is)"},
      {"0x9B in WIN1252 at a terminal of no known encoding", "caf\x9b", "WIN1252", "",
       "caf\\x9B        |"},
      {"C3 9B in UTF-8 at a terminal of no known encoding", "\u00db", "UTF8", "",
       "\\xC3\\x9B       |"},
      {"0x9B in SQL_ASCII at a plain ASCII terminal", "a\x9b", "SQL_ASCII", "SQL_ASCII",
       "a\\x9B          |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string line = laidOut(c.value, c.session, true, c.terminal);
    EXPECT_EQ(line, c.line == "(as is)" ? laidOut(c.value, c.session) : c.line);
  }
}

// What the layout must print for a row of `values`: each value, then blanks up to `columns`
// of it (its bytes, unless given), and a line end.
struct Expected {
  std::string value;
  std::size_t columns;
};
std::string lineOf(const std::vector<Expected>& values) {
  std::string line;
  for (const Expected& v : values)
    line += v.value + std::string(v.columns < 15 ? 15 - v.columns : 0, ' ');
  return line + "\n";
}

// A result of text columns holding `rows`, each as many values as the first, as libpq
// would hold it.
PgResult resultOf(const std::vector<std::vector<Expected>>& rows) {
  PgResult result(PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK));
  const std::size_t columns = rows.empty() ? 0 : rows.front().size();
  std::vector<std::string> names(columns);
  std::vector<PGresAttDesc> attributes(columns);
  for (std::size_t column = 0; column < columns; ++column) {
    names[column] = "c" + std::to_string(column);
    attributes[column] = {names[column].data(), 0, 0, 0, 25, -1, -1};
  }
  EXPECT_EQ(PQsetResultAttrs(result.get(), static_cast<int>(columns), attributes.data()), 1);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t column = 0; column < columns; ++column) {
      std::string value = rows[row][column].value;
      EXPECT_EQ(PQsetvalue(result.get(), static_cast<int>(row), static_cast<int>(column),
                           value.data(), static_cast<int>(value.size())),
                1);
    }
  }
  return result;
}

// The rows as appendRows prints them from a result of libpq's, as the listing gives them,
// behind `before` bytes already in the block.
std::string rowsLaidOut(const std::vector<std::vector<Expected>>& rows, std::size_t before = 0,
                        bool for_terminal = false, const char* encoding = "UTF8") {
  MemoryStream stream;
  {
    ColumnLayout layout(pg_char_to_encoding(encoding), 15, for_terminal);
    OutputBuffer out(stream.get());
    out.append(std::string(before, '.').data(), before);
    const PgResult result = resultOf(rows);
    layout.appendRows(out, result.get(), PQntuples(result.get()), PQnfields(result.get()));
  }
  return stream.text();
}

TEST(RowPass, PrintsEachRowAsValueByValue) {
  const std::string cjk = "\u65e5\u672c";
  struct Case {
    const char* label;
    std::vector<Expected> row;
  };
  const Case cases[] = {
      {"values of 0 to 33 bytes",
       {{"", 0},
        {"a", 1},
        {"abc", 3},
        {"abcd", 4},
        {"abcdefg", 7},
        {"abcdefgh", 8},
        {std::string(14, 'n'), 14},
        {std::string(15, 'f'), 15},
        {std::string(16, 's'), 16}}},
      {"31, 32 and 33 bytes",
       {{std::string(31, 'x'), 31}, {std::string(32, 'y'), 32}, {std::string(33, 'z'), 33}}},
      {"a long value", {{std::string(100, 'l'), 100}, {"end", 3}}},
      {"a UTF-8 character met first mid-row",
       {{"abc", 3}, {"caf\u00e9", 4}, {cjk, 4}, {"x", 1}, {std::string(20, 'q'), 20}}},
      {"control bytes mid-row, one column each",
       {{"a\tb", 3}, {std::string(31, 'c') + "\x01", 32}, {"\x7f", 1}, {"ok", 2}}},
      {"bytes that are no UTF-8", {{"a\x80z", 3}, {"\xff\xfe", 2}, {"after", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rowsLaidOut({c.row}), lineOf(c.row));
  }
}

TEST(RowPass, RowsAtTheEndOfTheBlock) {
  // A row needs room for its bytes, 15 columns a value and its line end at most; a row of
  // empty values (nulls) takes all of that.
  const std::vector<std::vector<Expected>> rows = {
      {{"", 0}, {"", 0}, {"", 0}},
      {{"a", 1}, {"", 0}},
      {{"id", 2}, {std::string(32, 'h'), 32}, {"x", 1}},
      {{std::string(20, 't'), 20}, {"", 0}},
      {{std::string(33, 'w'), 33}, {std::string(16, 'v'), 16}},
      // Written in place: bytes that take fewer columns, a combining mark that takes none.
      {{"caf\u00e9", 4}, {"\u0301", 0}, {"\u65e5\u672c", 4}},
      {{"\u0301", 0}},
  };
  // The values are written before the row's length is known, while the block has room for
  // a row of short values: every room up to 50 bytes a value is tried.
  for (const auto& row : rows) {
    const std::size_t bound = std::accumulate(
        row.begin(), row.end(), std::size_t{1},
        [](std::size_t sum, const Expected& v) { return sum + v.value.size() + 15; });
    for (std::size_t room = bound - 1; room <= 50 * row.size() + 2; ++room) {
      SCOPED_TRACE("room " + std::to_string(room) + " for a bound of " + std::to_string(bound));
      const std::size_t before = OutputBuffer::kCapacity - room;
      const std::string written = rowsLaidOut({row, row}, before);
      ASSERT_EQ(written.size(), before + 2 * lineOf(row).size());
      EXPECT_TRUE(written.compare(0, before, std::string(before, '.')) == 0);
      EXPECT_EQ(written.substr(before), lineOf(row) + lineOf(row));
    }
  }
}

TEST(RowPass, AtATerminalShownFormsTakeTheirOwnWidthAnywhereInTheRowAndBlock) {
  // Each shown form is longer than the room the row pass keeps for its value.
  const std::vector<Expected> sent = {
      {"id", 2}, {"\x1b[2J\x1b[H", 0}, {"caf\u00e9", 4}, {"\u009b6n", 0}, {"ok", 2}};
  const std::vector<Expected> shown = {
      {"id", 2}, {"\\x1B[2J\\x1B[H", 13}, {"caf\u00e9", 4}, {"\\u009B6n", 8}, {"ok", 2}};
  const std::size_t bound = 1 + 5 * 15 + 2 + 7 + 5 + 4 + 2;
  for (const std::size_t room :
       {OutputBuffer::kCapacity, bound + 1, bound, bound - 1, std::size_t{20}}) {
    SCOPED_TRACE("room " + std::to_string(room));
    const std::size_t before = OutputBuffer::kCapacity - room;
    const std::string written = rowsLaidOut({sent, sent}, before, true);
    EXPECT_EQ(written.substr(before), lineOf(shown) + lineOf(shown));
  }
}

// Memory whose end (or start) borders on a page that may not be read: a load past the
// value's last byte (or before its first) faults in any build.
class GuardedPages {
 public:
  GuardedPages() : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* at = mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(at, MAP_FAILED);
    base_ = static_cast<char*>(at);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + 2 * page_, page_, PROT_NONE);
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;
  ~GuardedPages() { munmap(base_, 3 * page_); }
  // `text` copied to the end of the readable page, or to its start.
  const char* atEnd(const std::string& text) const {
    char* to = base_ + 2 * page_ - text.size();
    std::copy(text.begin(), text.end(), to);
    return to;
  }
  const char* atStart(const std::string& text) const {
    std::copy(text.begin(), text.end(), base_ + page_);
    return base_ + page_;
  }

 private:
  std::size_t page_;
  char* base_ = nullptr;
};

TEST(RowPass, ReadsNoByteOutsideAValue) {
  // What the row pass reads a value with: the check and copy of printable ASCII, the count
  // of its columns, and the general path that pads the rest. libpq keeps a result's values
  // in blocks of its own, so the row pass itself is given them from a result.
  const GuardedPages pages;
  const DisplayWidths widths(pg_char_to_encoding("UTF8"));
  for (std::size_t length = 0; length <= 40; ++length) {
    for (const bool printable : {true, false}) {
      std::string value(length, 'p');
      if (!printable && length > 0) value[length - 1] = '\t';
      SCOPED_TRACE(std::to_string(length) +
                   (printable ? " printable bytes" : " bytes, a tab last"));
      const std::string padded = value + std::string(length < 15 ? 15 - length : 0, ' ');
      for (const char* text : {pages.atEnd(value), pages.atStart(value)}) {
        // The same on the heap, in a block of exactly the value's size, for the sanitizers
        // and valgrind.
        const std::unique_ptr<char[]> heap(new char[length]);
        std::memcpy(heap.get(), value.data(), length);
        for (const char* from : {text, static_cast<const char*>(heap.get())}) {
          char to[64 + 16];
          const char* end = PrintableAscii::put(to, from, length, 15);
          EXPECT_EQ(end != nullptr, printable || length == 0);
          if (end != nullptr) {
            EXPECT_EQ(std::string(static_cast<const char*>(to), end), padded);
          }
          EXPECT_EQ(widths.columnsOf(from, length), length);
          EXPECT_EQ(widths.columnsOf(from, length, 15), std::min<std::size_t>(length, 15));
          MemoryStream stream;
          {
            const ColumnLayout layout(pg_char_to_encoding("UTF8"), 15);
            OutputBuffer out(stream.get());
            layout.append(out, from, length);
          }
          EXPECT_EQ(stream.text(), padded);
        }
      }
      EXPECT_EQ(rowsLaidOut({{{value, length}, {"|", 1}}}),
                padded + "|" + std::string(14, ' ') + "\n");
    }
  }
}

TEST(RowPass, TellsPrintableAsciiByteByByte) {
  // Every byte outside 0x20-0x7E, at every place of a value of every length up to 40,
  // sends the value to the general path; 0x20 and 0x7E themselves do not.
  char to[64];
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const int byte : {0x00, 0x01, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xC3, 0xFF}) {
        std::string value(length, 'm');
        value[at] = static_cast<char>(byte);
        const bool printable = byte >= 0x20 && byte <= 0x7E;
        SCOPED_TRACE("byte " + std::to_string(byte) + " at " + std::to_string(at) + " of " +
                     std::to_string(length));
        EXPECT_EQ(PrintableAscii::put(to, value.data(), length, 15) != nullptr, printable);
        EXPECT_EQ(PrintableAscii::all(value.data(), length), printable);
      }
    }
  }
}

// A code point in UTF-8, in its shortest form.
std::string utf8Of(std::uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// What libpq itself says: its width of the character, a control character one column.
std::size_t libpqColumns(const std::string& sequence) {
  const int shown = PQdsplen(sequence.c_str(), pg_char_to_encoding("UTF8"));
  return shown < 0 ? 1 : static_cast<std::size_t>(shown);
}

TEST(DisplayWidthCache, GivesLibpqsWidthForEveryCodePoint) {
  // Run against each libpq the program meets (scripts/matrix runs it with the newer ones):
  // PGMENU_EXPECT_LIBPQ_MAJOR makes sure the one meant was loaded.
  const int major = PQlibVersion() / 10000;
  if (const char* expected = std::getenv("PGMENU_EXPECT_LIBPQ_MAJOR"); expected && *expected) {
    ASSERT_EQ(std::to_string(major), expected);
  }
  RecordProperty("libpq_major", major);
  const DisplayWidths widths(pg_char_to_encoding("UTF8"));
  // Every code point after ASCII, the surrogates too, as a table of sequences: met first
  // in order, then again from the cache, then all in one text.
  std::vector<std::string> table;
  for (std::uint32_t c = 0x80; c <= 0x10FFFF; ++c) table.push_back(utf8Of(c));
  // But for SOFT HYPHEN, which a terminal draws one column wide: libpq 16 and later give it
  // none.
  const auto expected = [&table](std::size_t i) {
    return i == 0xAD - 0x80 ? std::size_t{1} : libpqColumns(table[i]);
  };
  std::size_t mismatches = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const std::size_t mine = widths.columnsOf(table[i].data(), table[i].size());
      if (mine != expected(i) && ++mismatches <= 10) {
        ADD_FAILURE() << "libpq " << major << ", pass " << pass << ": U+" << std::hex << (0x80 + i)
                      << " takes " << mine << " columns, " << expected(i) << " expected";
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
  std::string all;
  std::size_t columns = 0;
  for (std::size_t i = 0; i < table.size(); i += 97) {
    all += table[i] + "a";
    columns += expected(i) + 1;
  }
  EXPECT_EQ(widths.columnsOf(all.data(), all.size()), columns);
}

TEST(DisplayWidthCache, LongerFormsAndCodePointsPastUnicodeGoToLibpq) {
  // Not remembered under their code point: each is libpq's own answer, or a byte a column
  // where libpq's length does not hold.
  const DisplayWidths widths(pg_char_to_encoding("UTF8"));
  struct Case {
    const char* label;
    std::string sequence;
  };
  const Case cases[] = {
      {"U+00E9 in three bytes", "\xE0\x83\xA9"},
      {"U+65E5 in four bytes", "\xF0\x86\x97\xA5"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead byte F5", "\xF5\x80\x80\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int bytes = PQmblen(c.sequence.c_str(), pg_char_to_encoding("UTF8"));
    const bool whole = static_cast<unsigned char>(c.sequence[0]) <= 0xF4 &&
                       bytes == static_cast<int>(c.sequence.size());
    EXPECT_EQ(widths.columnsOf(c.sequence.data(), c.sequence.size()),
              whole ? libpqColumns(c.sequence) : c.sequence.size());
    // And after the shortest form of the same code point was met.
    EXPECT_EQ(widths.columnsOf("\u00e9\u65e5", 5), 3u);
    EXPECT_EQ(widths.columnsOf(c.sequence.data(), c.sequence.size()),
              whole ? libpqColumns(c.sequence) : c.sequence.size());
  }
}

// The columns of `text` in `encoding` counted the plain way, character by character with
// libpq's own length and width, whatever the column: a byte that starts no whole
// character, and a control character, take one.
std::size_t plainColumns(const std::string& text, int encoding) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const int bytes = PQmblen(text.c_str() + at, encoding);
    if (bytes < 1 || static_cast<std::size_t>(bytes) > text.size() - at) {
      ++columns;
      ++at;
      continue;
    }
    const int shown = PQdsplen(text.c_str() + at, encoding);
    columns += shown < 0 ? 1 : static_cast<std::size_t>(shown);
    at += static_cast<std::size_t>(bytes);
  }
  return columns;
}

TEST(DisplayWidthCache, CountsRunsOfThreeByteCharactersAsLibpqDoes) {
  // Characters of three bytes side by side, from every block of them, met first and then
  // again, at every place in a run (they are told two at a time), with longer forms,
  // surrogates, combining marks and cut sequences among them; whole and up to 15 columns.
  const int encoding = pg_char_to_encoding("UTF8");
  const DisplayWidths widths(encoding);
  std::vector<std::string> runs;
  for (std::uint32_t block = 0x08; block <= 0xFF; ++block) {
    for (const std::uint32_t step : {1u, 37u}) {
      std::string run;
      for (std::uint32_t i = 0; i < 9; ++i)
        run += utf8Of((block << 8) | ((i * step + block) & 0xFF));
      runs.push_back(run);
    }
  }
  // Each odd one with its columns: libpq's answer for a whole sequence, a byte a column
  // for one cut short.
  struct Odd {
    std::string bytes;
    std::size_t columns;
  };
  const auto whole = [encoding](const std::string& bytes) { return plainColumns(bytes, encoding); };
  const Odd odds[] = {
      {"\xE0\x80\x80", whole("\xE0\x80\x80")},
      {"\xE0\x9F\xBF", whole("\xE0\x9F\xBF")},
      {"\xED\xA0\x80", whole("\xED\xA0\x80")},
      {"\u0301", 0},
      {"\u200B", whole("\u200B")},
      {"\xE6\x97", 2},
      {std::string("\xE6\x97") + "a", 3},
      {"\U0001F600", 2},
  };
  const std::string cjk = "\u65e5";
  std::vector<std::size_t> expected(runs.size());
  std::transform(runs.begin(), runs.end(), expected.begin(),
                 [encoding](const std::string& run) { return plainColumns(run, encoding); });
  for (const Odd& odd : odds) {
    for (std::size_t before = 0; before <= 5; ++before) {
      std::string run;
      for (std::size_t i = 0; i < before; ++i) run += cjk;
      run += odd.bytes;
      for (std::size_t i = 0; i < 4; ++i) run += cjk;
      runs.push_back(run);
      expected.push_back(2 * (before + 4) + odd.columns);
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::string& run = runs[i];
      const std::size_t plain = expected[i];
      for (std::size_t from = 0; from < 3; ++from) {
        const std::string text = std::string(from, 'a') + run;
        SCOPED_TRACE("pass " + std::to_string(pass) + ", " + std::to_string(from) +
                     " letters, then bytes " + testing::PrintToString(run));
        EXPECT_EQ(widths.columnsOf(text.data(), text.size()), plain + from);
        EXPECT_EQ(widths.columnsOf(text.data(), text.size(), 15),
                  std::min<std::size_t>(plain + from, 15));
      }
    }
  }
}

TEST(ColumnLayout, AValueIsCountedAsFarAsItsColumnAtEveryWidthBoundary) {
  // Values that reach the column's 15 columns, or stop one short of them, by a character
  // of each width: the count up to the column, its padding in the general path and in the
  // row pass, and the whole count all agree with the plain count.
  const auto ascii = [](std::size_t n) { return std::string(n, 'a'); };
  const auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* encoding;
    const char* label;
    std::string value;
  };
  const std::string cjk = "\u65e5";     // two columns
  const std::string accent = "\u00e9";  // two bytes, one column
  const std::string acute = "\u0301";   // a combining mark: none
  const std::string emoji = "\U0001F600";
  const std::string euc_jp = "\xc6\xfc";  // 日: two columns
  const std::string kana = "\x8e\xb1";    // half-width katakana: one column
  const std::string big5 = "\xa4\xe9";    // 日
  const Case cases[] = {
      {"UTF8", "a double-width character at columns 14 and 15", ascii(13) + cjk},
      {"UTF8", "one at columns 15 and 16", ascii(14) + cjk},
      {"UTF8", "one ending at column 14", ascii(12) + cjk},
      {"UTF8", "seven of them and a letter", times(cjk, 7) + "a"},
      {"UTF8", "six, a letter, and one at 14 and 15", times(cjk, 6) + "a" + cjk},
      {"UTF8", "eight of them", times(cjk, 8)},
      {"UTF8", "a combining mark after column 15", ascii(15) + acute},
      {"UTF8", "a combining mark after column 14", ascii(14) + acute},
      {"UTF8", "a combining mark after a wide character at 14 and 15", ascii(13) + cjk + acute},
      {"UTF8", "a combining mark after seven wide characters", times(cjk, 7) + acute},
      {"UTF8", "15 ASCII then CJK", ascii(15) + times(cjk, 3)},
      {"UTF8", "14 ASCII then CJK", ascii(14) + times(cjk, 3)},
      {"UTF8", "15 accented letters then CJK", times(accent, 15) + cjk},
      {"UTF8", "14 accented letters then CJK", times(accent, 14) + cjk},
      {"UTF8", "a character of four bytes at columns 14 and 15", ascii(13) + emoji},
      {"UTF8", "a stray byte at column 15", ascii(14) + "\x80"},
      {"UTF8", "a sequence cut short at column 15", ascii(14) + "\xe6\x97"},
      {"UTF8", "a long value past its column", ascii(20) + times(cjk, 40) + acute},
      {"UTF8", "wide characters, then one cut short", times(cjk, 6) + "\xe6\x97"},
      {"UTF8", "wide characters, then one of four bytes at 13 and 14", times(cjk, 6) + emoji},
      {"UTF8", "wide characters, then an accent at column 15", times(cjk, 7) + accent},
      {"EUC_JP", "a double-width character at columns 14 and 15", ascii(13) + euc_jp},
      {"EUC_JP", "one at columns 15 and 16", ascii(14) + euc_jp},
      {"EUC_JP", "seven of them and a letter", times(euc_jp, 7) + "a"},
      {"EUC_JP", "eight of them", times(euc_jp, 8)},
      {"EUC_JP", "15 ASCII then CJK", ascii(15) + times(euc_jp, 3)},
      {"EUC_JP", "14 half-width kana then CJK", times(kana, 14) + euc_jp},
      {"EUC_JP", "15 half-width kana then CJK", times(kana, 15) + euc_jp},
      {"EUC_JP", "a character cut short at column 15", ascii(14) + "\xc6"},
      {"BIG5", "a double-width character at columns 14 and 15", ascii(13) + big5},
      {"BIG5", "one at columns 15 and 16", ascii(14) + big5},
      {"BIG5", "seven of them and a letter", times(big5, 7) + "a"},
      {"BIG5", "eight of them", times(big5, 8)},
      {"BIG5", "15 ASCII then CJK", ascii(15) + times(big5, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + ": " + c.label);
    const int encoding = pg_char_to_encoding(c.encoding);
    const std::size_t plain = plainColumns(c.value, encoding);
    const DisplayWidths widths(encoding);
    EXPECT_EQ(widths.columnsOf(c.value.data(), c.value.size()), plain) << "the whole count";
    for (const std::size_t cap : {plain - 1, plain, plain + 1, std::size_t{14}, std::size_t{15}}) {
      EXPECT_EQ(widths.columnsOf(c.value.data(), c.value.size(), cap), std::min(plain, cap))
          << "counted up to " << cap;
    }
    const std::string padded = c.value + std::string(plain < 15 ? 15 - plain : 0, ' ');
    EXPECT_EQ(laidOut(c.value, c.encoding), padded + "|");
    // In the row pass, before a value and after one.
    const std::string laid_out_row =
        rowsLaidOut({{{c.value, plain}, {"x", 1}, {c.value, plain}}}, 0, false, c.encoding);
    std::string row = padded;
    row += "x" + std::string(14, ' ');
    row += padded + "\n";
    EXPECT_EQ(laid_out_row, row);
  }
}

}  // namespace
