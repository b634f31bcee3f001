/*
 * Feeds the console readers from memory and checks what they return, what they print and, above
 * all, what they leave unread. The readers take turns on one input, so the leftovers of one call
 * are the start of the next. readSelection stops right behind the number, readStatementLine skips
 * white space, including that leftover line end, before it stores a line, and waitForEnter drops
 * the rest of the line and takes one more character. A reader that took too much or too little
 * would make the menu treat part of a statement as a choice.
 */
#include "console/console_input.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "support/memory_console.h"

namespace {

using std::string_literals::operator""s;

// `number` is compared only when `status` is kNumber; the 0 in other cases is a filler. `unread`
// is the input that must remain for the next reader.
struct SelectionCase {
  const char* label;
  std::string input;
  SelectionStatus status;
  int number;
  std::string unread;
};

// White space, line ends included, is skipped before the number, and reading stops at the first
// character that cannot continue it. Without a digit the rest of that line goes, line end
// included, so "x\n7\n" leaves "7\n". Values outside int clamp: 4294967297 is 2^32 + 1, and
// cutting it to 32 bits would give 1, a valid menu choice.
TEST(ReadSelection, FollowsTheNumberReadingRules) {
  const SelectionCase cases[] = {
      {"plain", "1", SelectionStatus::kNumber, 1, ""},
      {"line end stays", "7\n", SelectionStatus::kNumber, 7, "\n"},
      {"leading blanks", "  2\n", SelectionStatus::kNumber, 2, "\n"},
      {"empty lines first", "\n\n  5\n", SelectionStatus::kNumber, 5, "\n"},
      {"every kind of white space", "\t\v\f\r 6\n", SelectionStatus::kNumber, 6, "\n"},
      {"plus sign", "+3\n", SelectionStatus::kNumber, 3, "\n"},
      {"leading zero", "03\n", SelectionStatus::kNumber, 3, "\n"},
      {"negative", "-3\n", SelectionStatus::kNumber, -3, "\n"},
      {"text after the number stays", "3x\n", SelectionStatus::kNumber, 3, "x\n"},
      {"statement after the number", "4 UPDATE t\n", SelectionStatus::kNumber, 4, " UPDATE t\n"},
      {"no number: line discarded", "x\n7\n", SelectionStatus::kNoNumber, 0, "7\n"},
      {"sign alone", "-\n2\n", SelectionStatus::kNoNumber, 0, "2\n"},
      {"sign then blank", "+ 3\n", SelectionStatus::kNoNumber, 0, ""},
      {"no number, no line end", "abc", SelectionStatus::kNoNumber, 0, ""},
      {"INT_MAX", "2147483647\n", SelectionStatus::kNumber, INT_MAX, "\n"},
      {"INT_MAX + 1 clamps", "2147483648\n", SelectionStatus::kNumber, INT_MAX, "\n"},
      {"2^32 + 1 never wraps to 1", "4294967297\n", SelectionStatus::kNumber, INT_MAX, "\n"},
      {"2^32 + 3 never wraps to 3", "4294967299", SelectionStatus::kNumber, INT_MAX, ""},
      {"huge never wraps", "18446744073709551617\n", SelectionStatus::kNumber, INT_MAX, "\n"},
      {"INT_MIN", "-2147483648\n", SelectionStatus::kNumber, INT_MIN, "\n"},
      {"below INT_MIN clamps", "-99999999999999999999\n", SelectionStatus::kNumber, INT_MIN, "\n"},
      {"empty input", "", SelectionStatus::kEndOfInput, 0, ""},
      {"only white space", "  \n\t\n", SelectionStatus::kEndOfInput, 0, ""},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryConsole memory(c.input);
    const Selection selection = readSelection(memory.console());
    EXPECT_EQ(selection.status, c.status);
    if (c.status == SelectionStatus::kNumber) {
      EXPECT_EQ(selection.number, c.number);
    }
    EXPECT_EQ(memory.unread(), c.unread);
  }
}

TEST(ConsoleReaders, PrintTheirPromptAndFlushOutputBeforeReading) {
  // One input serves three calls: the selection takes "1", the statement reader skips the line end
  // and stores "SELECT 1", and the wait uses up the last two line ends.
  MemoryConsole memory("1\nSELECT 1\n\n");
  const Console console = memory.console();
  StatementBuffer buffer;

  // Written without a flush, so the next check covers text already pending in the stream as well
  // as the prompt.
  std::fputs("before ", console.out);
  readSelection(console, "menu:\t");
  EXPECT_EQ(memory.outputSoFar(), "before menu:\t") << "the prompt as it is, tab and all";
  readStatementLine(console, buffer, 0, "\nprompt: ");
  EXPECT_EQ(memory.outputSoFar(), "before menu:\t\nprompt: ");
  waitForEnter(console, " wait");
  EXPECT_EQ(memory.outputSoFar(), "before menu:\t\nprompt:  wait");
}

// The buffer with guard bytes behind it, to see any write past its end.
struct GuardedBuffer {
  StatementBuffer buffer;
  // An overrun that runs on from the buffer changes the first of these bytes, however far it goes.
  char guard[64];
};

// `stored` is the text expected from `offset` on, and `unread` the input left for the next reader.
struct LineCase {
  const char* label;
  std::string input;
  std::size_t offset;
  StatementRead outcome;
  std::string stored;
  std::string unread;
};

// Both limits end at the same place: 255 characters at offset 0, and 28 + 227 = 255 behind a
// 28-character prefix, with the terminating zero after them. A stored line leaves its line end
// unread, while a refused line is consumed with it, so that its tail is never taken for a menu
// choice. A NUL is reported even in a line that is also too long. Inputs with a NUL need the s
// suffix, or the string would end there.
TEST(ReadStatementLine, StoresWholeLinesAndRefusesTheRest) {
  const std::string s255(255, 'a');
  const std::string s227(227, 'b');
  const LineCase cases[] = {
      {"plain line", "INSERT INTO t VALUES (1)\n", 0, StatementRead::kStored,
       "INSERT INTO t VALUES (1)", "\n"},
      {"empty lines and leading blanks skipped, trailing kept", "\n\n   \tSELECT 1  \t\nnext", 0,
       StatementRead::kStored, "SELECT 1  \t", "\nnext"},
      {"rest of the selection line", " UPDATE t SET a = 1\n", 0, StatementRead::kStored,
       "UPDATE t SET a = 1", "\n"},
      {"no line end", "SELECT 2", 0, StatementRead::kStored, "SELECT 2", ""},
      {"255 at offset 0", s255 + "\n7\n", 0, StatementRead::kStored, s255, "\n7\n"},
      {"256 at offset 0", s255 + "a\n7\n", 0, StatementRead::kTooLong, "", "7\n"},
      {"227 at offset 28", s227 + "\n7\n", 28, StatementRead::kStored, s227, "\n7\n"},
      {"228 at offset 28", s227 + "b\n7\n", 28, StatementRead::kTooLong, "", "7\n"},
      {"several thousand", std::string(5000, 'c') + "\n7\n", 0, StatementRead::kTooLong, "", "7\n"},
      {"too long, no line end", std::string(300, 'd'), 28, StatementRead::kTooLong, "", ""},
      {"NUL inside", "SEL\0ECT 1\n7\n"s, 0, StatementRead::kContainsNul, "", "7\n"},
      {"NUL first", "\0\n7\n"s, 28, StatementRead::kContainsNul, "", "7\n"},
      {"NUL in a long line", std::string(400, 'e') + "\0\n"s, 0, StatementRead::kContainsNul, "",
       ""},
      {"end of input", "", 0, StatementRead::kEndOfInput, "", ""},
      {"only white space", "\n \n\t", 28, StatementRead::kEndOfInput, "", ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryConsole memory(c.input);
    GuardedBuffer guarded;
    // The filler has no zero byte, so a terminator found later was written by the reader.
    std::memset(guarded.buffer.data, 'P', sizeof guarded.buffer.data);
    std::memset(guarded.guard, 'G', sizeof guarded.guard);

    EXPECT_EQ(readStatementLine(memory.console(), guarded.buffer, c.offset), c.outcome);
    // For a refused line or the end of input `stored` is empty, which requires a zero at the
    // offset and no remains of the line.
    EXPECT_EQ(std::string(guarded.buffer.data + c.offset), c.stored);
    EXPECT_EQ(std::string(guarded.buffer.data, c.offset), std::string(c.offset, 'P'))
        << "the text before the offset is kept";
    EXPECT_EQ(std::string(guarded.guard, sizeof guarded.guard), std::string(64, 'G'))
        << "nothing is written past the buffer";
    EXPECT_EQ(memory.unread(), c.unread);
  }
}

// The blank before the line end belongs to the statement and is stored. The line end itself stays
// unread, and the second readSelection skips it to reach the 2.
TEST(ConsoleReaders, StatementOnTheSelectionLine) {
  MemoryConsole memory("4 UPDATE t SET a = 1 \n2\n");
  const Console console = memory.console();
  StatementBuffer buffer;
  const Selection selection = readSelection(console);
  ASSERT_EQ(selection.status, SelectionStatus::kNumber);
  EXPECT_EQ(selection.number, 4);
  ASSERT_EQ(readStatementLine(console, buffer, 0), StatementRead::kStored);
  EXPECT_STREQ(buffer.data, "UPDATE t SET a = 1 ");
  EXPECT_EQ(readSelection(console).number, 2);
}

struct WaitCase {
  const char* label;
  std::string input;
  std::string unread;
};

// Two steps: drop everything through the line end, then take one character, whatever it is. " more
// text\n\nafter" loses its first line and the second line end; "\nX\nY" loses the line end and the
// X. At the end of input the call has to return instead of waiting on.
TEST(WaitForEnter, DropsTheRestOfTheLineThenTakesOneCharacter) {
  const WaitCase cases[] = {
      {"rest of a selection line", " more text\n\nafter", "after"},
      {"bare line end", "\nX\nY", "\nY"},
      {"end of input in the line", "junk", ""},
      {"end of input before Enter", "junk\n", ""},
      {"nothing at all", "", ""},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryConsole memory(c.input);
    waitForEnter(memory.console(), "");
    EXPECT_EQ(memory.unread(), c.unread);
  }
}

}  // namespace
