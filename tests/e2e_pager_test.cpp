// A long listing at a terminal pages: a screenful at a time with the column names on every
// page, the keys at the pause line, the rows taken into memory while the person reads (so
// that the server is not held), the stops at the pause, and the bytes with the pager off.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/screen.h"
#include "support/terminal_process.h"
#include "support/terminal_test.h"

namespace {

using std::string_literals::operator""s;

constexpr char kPause[] = "-- more -- Space: next page, Enter: next row, q: stop, G: all";
// Its beginning: a pause line is cut to the window's width less one column.
constexpr char kPauseWaiting[] = "-- more -- (the server is waiting) Space: next page, ";
constexpr char kStopped[] = "The listing was stopped before its end.\n";
constexpr char kIdle[] = "state = 'idle'";

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The lines "from" to "to", the numbers a one-column listing shows.
std::string numbers(int from, int to) {
  std::string lines;
  for (int i = from; i <= to; ++i) lines += std::to_string(i) + "\n";
  return lines;
}

class Pager : public TerminalTest {
 protected:
  static constexpr int kRows = 24;
  static constexpr int kColumns = 80;

  // Every pgmenu of these tests reads with the line editor; called before each starts.
  void edited() { useKind({"line editor", true}); }

  // Starts pgmenu on a window of kRows by kColumns, connects and types `query` at the
  // listing's prompt.
  void list(TerminalProcess& terminal, const std::string& query) {
    terminal.resize(kRows, kColumns);
    connect(terminal);
    terminal.type("2\n");
    answer(terminal, "Enter the SELECT query: ", query + "\n");
    query_ = query;
  }

  // Waits until the pause line has shown `count` times in all.
  static bool pausedTimes(TerminalProcess& terminal, std::size_t count) {
    return terminal.waitUntil(
        [count](const std::string& out) { return countOf(out, kPause) >= count; });
  }

  // What the screen shows from the line after the query on, as a person reads it. The
  // test's terminal writes line ends as they are; a person's turns each into CR LF.
  std::string afterQuery(const TerminalProcess& terminal) const {
    Screen screen(kColumns, kRows);
    for (const char c : terminal.output()) screen.feed(c == '\n' ? "\r\n"s : std::string(1, c));
    const std::string text = screen.text();
    const std::string line = "query: " + query_ + "\n";
    const std::size_t at = text.find(line);
    return at == std::string::npos ? text : text.substr(at + line.size());
  }

  std::string backendPid() const {
    return server.queryValue("SELECT pid FROM pg_stat_activity WHERE application_name = '" + app +
                             "'");
  }

 private:
  std::string query_;
};

// A 100-row listing on a 24-line screen, key by key: the first page holds the names, the
// empty line and 21 rows; a later page the names and 22 rows; Enter one row. Every pause
// line is erased before the rows go on. The server has sent all 100 rows before the first
// key: q then stops nothing on the server and the session is the same connection.
TEST_F(Pager, KeysAtThePauseShowThePagesThatTheWindowHolds) {
  const std::string first = "i\n\n" + numbers(1, 21);
  const struct {
    const char* label;
    std::vector<std::string> keys;  // One at each pause, in order.
    std::string shown;              // The screen from the names on, up to the menu.
    std::size_t pauses;
  } cases[] = {
      {"Space, Enter, q",
       {" ", "\r", "q"},
       first + "i\n" + numbers(22, 43) + numbers(44, 44) + kStopped,
       3},
      {"q at once", {"q"}, first + kStopped, 1},
      {"Space to the end",
       {" ", " ", " ", " "},
       first + "i\n" + numbers(22, 43) + "i\n" + numbers(44, 65) + "i\n" + numbers(66, 87) + "i\n" +
           numbers(88, 100),
       4},
      {"G", {"G"}, first + numbers(22, 100), 1},
      {"End (ESC [ F) after a key that rings the bell", {"x\x1b[F"}, first + numbers(22, 100), 1},
      {"Enter as CR LF is one row, then q", {"\r\n", "q"}, first + numbers(22, 22) + kStopped, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    edited();
    edited();
    TerminalProcess terminal(pgmenuCommand(), env);
    list(terminal, "SELECT i FROM generate_series(1, 100) i");
    ASSERT_TRUE(pausedTimes(terminal, 1)) << terminal.output();
    const std::string pid = backendPid();
    ASSERT_TRUE(backendsAre(kIdle)) << "the server has finished before any key";
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
      ASSERT_TRUE(pausedTimes(terminal, k + 1)) << terminal.output();
      terminal.type(c.keys[k]);
    }
    answer(terminal, menuPrompt(), "2 SELECT 'after' AS a\n");
    answer(terminal, "a              \n\nafter          \n", "");
    EXPECT_EQ(pid, backendPid()) << "the same connection";
    terminal.type("7\n");
    EXPECT_EQ(terminal.finish(), 1);
    EXPECT_EQ(countOf(terminal.output(), kPause), c.pauses) << terminal.output();
    const std::string screen = afterQuery(terminal);
    EXPECT_EQ(screen.substr(0, c.shown.size()), c.shown) << screen;
    EXPECT_EQ(screen.find("-- more --"), std::string::npos) << "the pause line was erased";
    EXPECT_TRUE(terminal.modesAsAtStart());
  }
}

// A listing that fits the window never pauses, and its bytes are those written with the
// pager off; one more row than fits pauses.
TEST_F(Pager, AListingThatFitsAPageNeverPauses) {
  const struct {
    int rows;
    bool pauses;
  } cases[] = {{0, false}, {1, false}, {21, false}, {22, true}};
  for (const auto& c : cases) {
    const std::string query =
        "SELECT i, 'x' AS x FROM generate_series(1, " + std::to_string(c.rows) + ") i";
    SCOPED_TRACE(query);
    std::string outputs[2];
    for (const bool off : {false, true}) {
      if (off) env["PGMENU_PAGER"] = "off";
      edited();
      edited();
      TerminalProcess terminal(pgmenuCommand(), env);
      list(terminal, query);
      if (c.pauses && !off) {
        ASSERT_TRUE(pausedTimes(terminal, 1)) << terminal.output();
        terminal.type("G");
      }
      answer(terminal, menuPrompt(), "7\n");
      EXPECT_EQ(terminal.finish(), 1);
      outputs[off ? 1 : 0] = terminal.output();
      env.erase("PGMENU_PAGER");
    }
    EXPECT_EQ(countOf(outputs[0], kPause), c.pauses ? 1u : 0u);
    if (!c.pauses) {
      EXPECT_EQ(outputs[0], outputs[1]);
    }
  }
}

// A row wider than the window takes several of its lines: 30 columns of 15 are 450
// columns, six lines of 80, so that a page of 23 lines holds the names (six lines), the
// empty line and two rows, and a later page the names and two rows.
TEST_F(Pager, WideRowsArePagedByScreenLines) {
  std::string columns = "i";
  for (int c = 2; c <= 30; ++c) columns += ",i";
  edited();
  TerminalProcess terminal(pgmenuCommand(), env);
  list(terminal, "SELECT " + columns + " FROM generate_series(1, 10) i");
  ASSERT_TRUE(pausedTimes(terminal, 1)) << terminal.output();
  terminal.type(" ");
  ASSERT_TRUE(pausedTimes(terminal, 2)) << terminal.output();
  const std::string& out = terminal.output();
  auto rowOf = [](int i) {
    std::string r;
    const std::string value = std::to_string(i);
    for (int c = 0; c < 30; ++c) r += value + std::string(15 - value.size(), ' ');
    return r + "\n";
  };
  std::string names;
  for (int c = 0; c < 30; ++c) names += "i              ";
  names += "\n";
  const std::size_t first_pause = out.find(kPause);
  const std::size_t second_pause = out.find(kPause, first_pause + 1);
  const std::string first_page = out.substr(0, first_pause);
  const std::string second_page = out.substr(first_pause, second_pause - first_pause);
  EXPECT_NE(first_page.find(names + "\n" + rowOf(1) + rowOf(2)), std::string::npos) << out;
  EXPECT_EQ(first_page.find(rowOf(3)), std::string::npos) << out;
  EXPECT_NE(second_page.find(names + rowOf(3) + rowOf(4)), std::string::npos) << out;
  EXPECT_EQ(second_page.find(rowOf(5)), std::string::npos) << out;
  terminal.type("q");
  answer(terminal, menuPrompt(), "7\n");
  EXPECT_EQ(terminal.finish(), 1);
}

// A row of text that is not ASCII is paged by its whole width in columns, neither by its
// bytes nor by its first column's worth: 90 accented letters are 90 columns (180 bytes),
// two lines of 80, so that a page of 23 lines holds the names, the empty line and ten
// rows, and a later page the names and eleven.
TEST_F(Pager, ARowOfTextWiderThanTheWindowIsPagedByItsColumns) {
  std::string value;
  for (int i = 0; i < 90; ++i) value += "\u00e9";
  edited();
  TerminalProcess terminal(pgmenuCommand(), env);
  list(terminal, "SELECT repeat(chr(233), 90) AS a FROM generate_series(1, 60)");
  ASSERT_TRUE(pausedTimes(terminal, 1)) << terminal.output();
  terminal.type(" ");
  ASSERT_TRUE(pausedTimes(terminal, 2)) << terminal.output();
  const std::string& out = terminal.output();
  const std::size_t first_pause = out.find(kPause);
  const std::size_t second_pause = out.find(kPause, first_pause + 1);
  const std::string first_page = out.substr(0, first_pause);
  const std::string second_page = out.substr(first_pause, second_pause - first_pause);
  const std::string row = value + "\n";
  EXPECT_EQ(countOf(first_page, row), 10u) << out;
  EXPECT_NE(first_page.find("a              \n\n" + row), std::string::npos) << out;
  EXPECT_EQ(countOf(second_page, row), 11u) << out;
  terminal.type("q");
  answer(terminal, menuPrompt(), "7\n");
  EXPECT_EQ(terminal.finish(), 1);
}

// While the first page is read, a listing that fits the pager's memory has ended on the
// server: its transaction is over before any key. One larger than that waits on the
// server, and the pause line says so; q then stops it as Ctrl-C does, and the session
// goes on.
TEST_F(Pager, TheServerIsNotHeldByAReaderBelowTheBound) {
  {
    edited();
    edited();
    TerminalProcess terminal(pgmenuCommand(), env);
    list(terminal, "SELECT i, md5(i::text) FROM generate_series(1, 1000) i");
    ASSERT_TRUE(pausedTimes(terminal, 1)) << terminal.output();
    EXPECT_TRUE(backendsAre(kIdle)) << "the listing's transaction is over";
    EXPECT_EQ(terminal.output().find(kPauseWaiting), std::string::npos);
    terminal.type("q");
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
  }
  {
    edited();
    edited();
    TerminalProcess terminal(pgmenuCommand(), env);
    list(terminal, "SELECT i, md5(i::text) FROM generate_series(1, 2000000) i");
    ASSERT_TRUE(terminal.waitForOutput(kPauseWaiting)) << terminal.output().substr(0, 3000);
    EXPECT_TRUE(backendsAre("state = 'active'")) << "the server waits";
    terminal.type("q");
    answer(terminal, menuPrompt(), "2 SELECT 'after' AS a\n");
    answer(terminal, "a              \n\nafter          \n", "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    const std::string screen = afterQuery(terminal);
    EXPECT_EQ(screen.find("-- more --"), std::string::npos) << screen;
    EXPECT_TRUE(screen.find(kStopped) != std::string::npos ||
                screen.find("FETCH ALL failed: ") != std::string::npos)
        << screen;
    EXPECT_TRUE(terminal.modesAsAtStart());
  }
}

// Ctrl-C, SIGTERM, a resize and Ctrl-Z then fg at the pause, with the server done (1,000
// rows) and with the server still sending (2,000,000): each does what it does during the
// listing's output, and the terminal is given back on every way out.
TEST_F(Pager, StopsAndJobControlAtThePause) {
  enum class Event { kCtrlC, kSigterm, kResize, kSuspend };
  const struct {
    const char* label;
    Event event;
    int rows;
  } cases[] = {
      {"Ctrl-C, the server done", Event::kCtrlC, 1000},
      {"Ctrl-C, the server sending", Event::kCtrlC, 2000000},
      {"SIGTERM, the server done", Event::kSigterm, 1000},
      {"SIGTERM, the server sending", Event::kSigterm, 2000000},
      {"a taller window", Event::kResize, 1000},
      {"Ctrl-Z, then fg", Event::kSuspend, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    edited();
    edited();
    TerminalProcess terminal(pgmenuCommand(), env);
    list(terminal, "SELECT i FROM generate_series(1, " + std::to_string(c.rows) + ") i");
    ASSERT_TRUE(pausedTimes(terminal, 1)) << terminal.output();
    const std::string pid = backendPid();
    switch (c.event) {
      case Event::kCtrlC:
        terminal.type("\x03");
        break;
      case Event::kSigterm:
        terminal.sendSignal(SIGTERM);
        EXPECT_EQ(terminal.finish(), 128 + SIGTERM);
        EXPECT_TRUE(terminal.modesAsAtStart());
        EXPECT_EQ(connectionCount("0"), "0");
        continue;
      case Event::kResize:
        terminal.resize(kRows + 10, kColumns);
        ASSERT_TRUE(terminal.stillRunningAfter(200));
        terminal.type(" ");
        ASSERT_TRUE(pausedTimes(terminal, 2)) << terminal.output();
        terminal.type("q");
        break;
      case Event::kSuspend:
        terminal.type("\x1a");
        ASSERT_TRUE(terminal.stillRunningAfter(300));
        terminal.sendSignal(SIGCONT);
        ASSERT_TRUE(pausedTimes(terminal, 2)) << "the pause line is drawn again";
        terminal.type(" ");
        ASSERT_TRUE(pausedTimes(terminal, 3)) << terminal.output();
        terminal.type("q");
        break;
    }
    answer(terminal, menuPrompt(), "2 SELECT 'after' AS a\n");
    answer(terminal, "a              \n\nafter          \n", "");
    if (c.rows == 1000) {
      EXPECT_EQ(pid, backendPid()) << "the same connection";
    }
    terminal.type("7\n");
    EXPECT_EQ(terminal.finish(), 1);
    EXPECT_TRUE(terminal.modesAsAtStart());
    const std::string screen = afterQuery(terminal);
    EXPECT_EQ(screen.find("-- more --"), std::string::npos) << screen;
    if (c.rows == 1000) {
      EXPECT_NE(screen.find(kStopped), std::string::npos) << screen;
    }
    if (c.event == Event::kResize) {
      // The second page fills the taller window: the names and 32 rows.
      EXPECT_NE(screen.find("i\n" + numbers(22, 53) + kStopped), std::string::npos) << screen;
    }
    if (c.event == Event::kSuspend) {
      EXPECT_NE(screen.find("i\n" + numbers(22, 43) + kStopped), std::string::npos) << screen;
    }
  }
}

}  // namespace
