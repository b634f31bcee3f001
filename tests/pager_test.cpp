#include "display/pager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Key = PagerKey;

TEST(Pager, KeysAtThePause) {
  const struct {
    const char* label;
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"Space", " ", {Key::kNextPage}},
      {"Enter as CR", "\r", {Key::kNextRow}},
      {"Enter as LF", "\n", {Key::kNextRow}},
      {"Enter as CR LF is one", "\r\n", {Key::kNextRow}},
      {"LF CR is two", "\n\r", {Key::kNextRow, Key::kNextRow}},
      {"G", "G", {Key::kAll}},
      {"g is not G", "g", {Key::kOther}},
      {"End in its four forms",
       "\x1b[F\x1bOF\x1b[4~\x1b[8~",
       {Key::kAll, Key::kAll, Key::kAll, Key::kAll}},
      {"q and Ctrl-C", "q\x03", {Key::kStop, Key::kStop}},
      {"an arrow is one key", "\x1b[A", {Key::kOther}},
      {"Home with parameters is one key, then Space", "\x1b[1;5H ", {Key::kOther, Key::kNextPage}},
      {"a lone ESC", "\x1b", {Key::kOther}},
      {"an escape sequence cut short", "\x1b[1", {Key::kOther}},
      {"ESC then a letter", "\x1bq", {Key::kOther, Key::kStop}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pagerKeysOf(c.bytes.data(), c.bytes.size()), c.keys) << c.label;
  }
}

TEST(Pager, ScreenLinesOfALine) {
  const struct {
    std::size_t columns;
    int width;
    int lines;
  } cases[] = {
      {0, 80, 1},                              // the empty line after the names
      {1, 80, 1},  {79, 80, 1},  {80, 80, 1},  // as wide as the window: the cursor waits at its end
      {81, 80, 2}, {450, 80, 6}, {160, 80, 2}, {161, 80, 3},
      {5, 0, 1},  // a window of no width is never divided by
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screenLinesOf(c.columns, c.width), c.lines) << c.columns << " columns in " << c.width;
  }
}

// The pause line in windows of every width: whole where it fits in one column less than
// the window, else cut between its keys, down to its head, then "-- more --" cut short.
TEST(Pager, PauseLineInNarrowerWindows) {
  const struct {
    bool waits;
    int columns;
    const char* line;
  } cases[] = {
      {false, 80, "-- more -- Space: page, Enter: row, q: stop, G: all"},
      {false, 52, "-- more -- Space: page, Enter: row, q: stop, G: all"},
      {false, 51, "-- more -- Space: page, Enter: row, q: stop"},
      {false, 40, "-- more -- Space: page, Enter: row"},
      {false, 23, "-- more -- Space: page"},
      {false, 22, "-- more --"},
      {false, 11, "-- more --"},
      {false, 10, "-- more -"},
      {false, 0, "-"},
      {true, 80, "-- more, the server waits -- Space: page, Enter: row, q: stop, G: all"},
      {true, 70, "-- more, the server waits -- Space: page, Enter: row, q: stop, G: all"},
      {true, 69, "-- more, the server waits -- Space: page, Enter: row, q: stop"},
      {true, 40, "-- more, the server waits --"},
      {true, 29, "-- more, the server waits --"},
      {true, 28, "-- more -- Space: page"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pauseLineFor(c.waits, c.columns), c.line)
        << c.columns << " columns" << (c.waits ? ", the server waiting" : "");
  }
  EXPECT_EQ(std::string(kPauseLine).size(), 51u);
  EXPECT_EQ(std::string(kPauseLineWaiting).size(), 69u);
}

}  // namespace
