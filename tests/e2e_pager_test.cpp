// A long listing at a terminal pages: a screenful at a time with the column names on every
// page, the keys at the pause line, the rows taken into memory while the person reads (so
// that the server is not held), the stops at the pause, and the bytes with the pager off.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/screen.h"
#include "support/stop_texts.h"
#include "support/tcp_forwarder.h"
#include "support/terminal_process.h"
#include "support/terminal_test.h"

namespace {

using std::string_literals::operator""s;

constexpr char kPause[] = "-- more -- Space: page, Enter: row, q: stop, G: all";
constexpr char kPauseWaiting[] =
    "-- more, the server waits -- Space: page, Enter: row, q: stop, G: all";
// Stopped at the pause once every row was in pgmenu, its END sent.
constexpr char kStopped[] = "The listing was stopped before its end; the server had finished it.\n";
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

  // Starts pgmenu on a window of kRows by kColumns (or `rows` by `columns`), connects and
  // types `query` at the listing's prompt.
  void list(TerminalProcess& terminal, const std::string& query, int rows = kRows,
            int columns = kColumns) {
    terminal.resize(rows, columns);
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
    // Stopped before the fetch's end: never committed, and the connection opened again.
    EXPECT_NE(terminal.output().find(std::string(kStoppedRolledBack) + kReopened),
              std::string::npos)
        << screen;
    EXPECT_TRUE(terminal.modesAsAtStart());
  }
}

// Ctrl-C, SIGTERM, a resize and Ctrl-Z then fg at the pause, with the server done (1,000
// rows) and with the server still sending (2,000,000): each does what it does during the
// listing's output, and the terminal is given back on every way out: while pgmenu is
// stopped under a parent with job control that leaves the modes alone, the terminal is in
// its line mode, and after fg in key mode again.
TEST_F(Pager, StopsAndJobControlAtThePause) {
  enum class Event { kCtrlC, kSigterm, kResize, kNarrower, kSuspend, kStopsPgmenu };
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
      {"a window of 40 columns, then 80 again", Event::kNarrower, 1000},
      {"Ctrl-Z, then fg", Event::kSuspend, 1000},
      {"Ctrl-Z stopping pgmenu, then fg", Event::kStopsPgmenu, 1000},
  };
  const char* launcher = std::getenv("PGMENU_LAUNCHER");
  const bool under_valgrind = launcher != nullptr && std::strstr(launcher, "valgrind") != nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The terminal's Ctrl-Z does not stop a program under valgrind.
    if (c.event == Event::kStopsPgmenu && under_valgrind) continue;
    edited();
    edited();
    std::vector<std::string> command = pgmenuCommand();
    // Started from the terminal's own session, pgmenu is an orphaned process group, which
    // Ctrl-Z does not stop: a parent in that session stands for the shell.
    if (c.event == Event::kStopsPgmenu) command.insert(command.begin(), PGMENU_JOB_PARENT);
    TerminalProcess terminal(command, env);
    list(terminal, "SELECT i FROM generate_series(1, " + std::to_string(c.rows) + ") i");
    ASSERT_TRUE(pausedTimes(terminal, 1)) << terminal.output();
    const std::string pid = backendPid();
    // The server done: every row has reached pgmenu, and the listing's END has run.
    if (c.rows == 1000) {
      ASSERT_TRUE(backendsAre(kIdle));
    }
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
        ASSERT_TRUE(pausedTimes(terminal, 2)) << "the pause line is drawn again";
        terminal.type(" ");
        ASSERT_TRUE(pausedTimes(terminal, 3)) << terminal.output();
        terminal.type("q");
        break;
      case Event::kNarrower:
        // The pause line is drawn again for each width; the menu's prompt needs 80.
        terminal.resize(kRows, 40);
        ASSERT_TRUE(terminal.waitForOutput("-- more -- Space: page, Enter: row\x1b"));
        terminal.resize(kRows, kColumns);
        ASSERT_TRUE(pausedTimes(terminal, 2)) << terminal.output();
        terminal.type(" ");
        ASSERT_TRUE(pausedTimes(terminal, 3)) << terminal.output();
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
      case Event::kStopsPgmenu:
        terminal.type("\x1a");
        ASSERT_TRUE(terminal.waitForOutput("<stopped: ")) << terminal.output();
        EXPECT_NE(terminal.output().find("<stopped: lines>"), std::string::npos)
            << terminal.output();
        ASSERT_TRUE(pausedTimes(terminal, 2)) << "the pause line is drawn again";
        terminal.type(" ");
        ASSERT_TRUE(pausedTimes(terminal, 3)) << "a key as it is typed: " << terminal.output();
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
    // The second page fills the window: the names and 32 rows in the taller one.
    const int last = c.event == Event::kResize ? 53 : 43;
    if (c.event == Event::kResize || c.event == Event::kSuspend || c.event == Event::kNarrower ||
        c.event == Event::kStopsPgmenu) {
      EXPECT_NE(screen.find("i\n" + numbers(22, last)), std::string::npos) << screen;
      EXPECT_EQ(screen.find("\n" + numbers(last + 1, last + 1)), std::string::npos) << screen;
    }
  }
}

// Ctrl-Z at the pause under a shell with job control, the window made taller while pgmenu
// is stopped, then fg: the pause line is drawn again, and the next page fills the window
// as it is now.
TEST_F(Pager, AfterCtrlZAndFgThePagesFitTheWindowAsItIsNow) {
  if (const char* launcher = std::getenv("PGMENU_LAUNCHER");
      launcher != nullptr && std::strstr(launcher, "valgrind") != nullptr) {
    GTEST_SKIP() << "the terminal's Ctrl-Z does not stop a program under valgrind";
  }
  constexpr char kPrompt[] = "<shell>";
  edited();
  env["PS1"] = kPrompt;
  std::string command;
  for (const std::string& word : pgmenuCommand()) command += (command.empty() ? "" : " ") + word;
  TerminalProcess shell({"bash", "--norc", "--noprofile", "--noediting", "-i"}, env);
  shell.resize(kRows, kColumns);
  ASSERT_TRUE(shell.waitForOutput(kPrompt)) << shell.output();
  shell.type(command + "\n");
  answer(shell, menuPrompt(), "1\n");
  answer(shell, "\nConnection successful\n", "");
  answer(shell, menuPrompt(), "2 SELECT i FROM generate_series(1, 1000) i\n");
  ASSERT_TRUE(pausedTimes(shell, 1)) << shell.output();
  shell.type("\x1a");
  answer(shell, "\n[1]+  Stopped", "");
  ASSERT_TRUE(shell.waitForOutput(kPrompt, shell.output().rfind("[1]+  Stopped")));
  shell.resize(kRows + 10, kColumns);
  shell.type("fg\n");
  ASSERT_TRUE(pausedTimes(shell, 2)) << "the pause line is drawn again";
  shell.type(" ");
  ASSERT_TRUE(pausedTimes(shell, 3)) << shell.output();
  // The second page: the names and 32 rows in the taller window, 22 to 53.
  const std::string& out = shell.output();
  const std::size_t second = out.rfind(kPause);
  const std::size_t before = out.rfind(kPause, second - 1);
  const std::string page = out.substr(before, second - before);
  std::string rows;
  for (int i = 22; i <= 53; ++i) rows += std::to_string(i) + std::string(13, ' ') + "\n";
  EXPECT_NE(page.find("\n" + rows), std::string::npos) << page;
  EXPECT_EQ(page.find("\n54 "), std::string::npos) << page;
  shell.type("q");
  answer(shell, menuPrompt(), "7\n");
  answer(shell, kPrompt, "exit 0\n");
  EXPECT_EQ(shell.finish(), 0);
}

// How often `what` occurs in `text` between each draw of a pause line and the next: the
// first count from `from` to the first pause line, the last after the last one.
std::vector<std::size_t> countsBetweenPauses(const std::string& text, std::size_t from,
                                             const std::string& what) {
  std::vector<std::size_t> counts;
  for (;;) {
    const std::size_t pause = text.find("-- more", from);
    counts.push_back(countOf(text.substr(from, pause - from), what));
    if (pause == std::string::npos) return counts;
    from = pause + 1;
  }
}

// A terminal that reports no size, as a serial line does (here a pseudo-terminal of 0 by
// 0): the pager takes LINES and COLUMNS, else the terminal's answer to a cursor position
// request, else 24 by 80. An answer that comes after the wait is dropped, and never
// reaches the menu as typed text; a terminal that has not answered in time is not asked
// again by the next listing.
TEST_F(Pager, AWindowThatReportsNoSize) {
  constexpr char kRequest[] = "\x1b[6n";
  constexpr char kPauseAt50[] = "-- more -- Space: page, Enter: row, q: stop";
  const struct {
    const char* label;
    const char* lines;  // LINES and COLUMNS where set.
    const char* columns;
    const char* answer;  // Typed once the request shows, `late_ms` after it.
    int late_ms;
    int rows;              // The listing's.
    int first_page;        // The rows on its first page; 0: it does not pause.
    std::size_t requests;  // The requests of the listing and the one after it.
  } cases[] = {
      {"LINES and COLUMNS", "10", "50", nullptr, 0, 100, 7, 0},
      {"the terminal's answer", nullptr, nullptr, "\x1b[12;60R", 0, 100, 9, 2},
      {"an answer after the wait, at the pause", nullptr, nullptr, "\x1b[12;60R", 600, 100, 21, 1},
      {"an answer after the wait, after a listing that fits", nullptr, nullptr, "\x1b[12;60R", 600,
       5, 0, 1},
      {"no answer", nullptr, nullptr, nullptr, 0, 100, 21, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    edited();
    if (c.lines != nullptr) {
      env["LINES"] = c.lines;
      env["COLUMNS"] = c.columns;
    }
    TerminalProcess terminal(pgmenuCommand(), env);
    const std::string query = "SELECT i FROM generate_series(1, " + std::to_string(c.rows) + ") i";
    list(terminal, query, 0, 0);
    if (c.answer != nullptr) {
      ASSERT_TRUE(terminal.waitForOutput(kRequest)) << terminal.output();
      std::this_thread::sleep_for(std::chrono::milliseconds(c.late_ms));
      terminal.type(c.answer);
    }
    std::string shown = "i\n\n" + numbers(1, c.first_page > 0 ? c.first_page : c.rows);
    if (c.first_page > 0) {
      ASSERT_TRUE(terminal.waitForOutput("-- more --")) << terminal.output();
      ASSERT_TRUE(terminal.stillRunningAfter(c.late_ms + 100));
      terminal.type("q");
      shown += kStopped;
    }
    answer(terminal, menuPrompt(), "2 SELECT 'after' AS a\n");
    if (c.requests == 2) {
      // A terminal that answers, answers again.
      ASSERT_TRUE(
          terminal.waitUntil([&](const std::string& out) { return countOf(out, kRequest) == 2; }));
      terminal.type(c.answer);
    }
    answer(terminal, "a              \n\nafter          \n", "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    const std::string screen = afterQuery(terminal);
    EXPECT_EQ(screen.substr(0, shown.size()), shown) << screen;
    EXPECT_EQ(countOf(terminal.output(), kRequest), c.requests);
    EXPECT_EQ(countOf(terminal.output(), "12;60R"), 0u) << "the answer is not typed text";
    EXPECT_EQ(countOf(terminal.output(), "\a"), 0u) << "nor a key at the pause";
    if (c.lines != nullptr) {
      EXPECT_EQ(countOf(terminal.output(), kPauseAt50), 1u);
      EXPECT_EQ(countOf(terminal.output(), kPauseAt50 + std::string(",")), 0u);
    }
    EXPECT_TRUE(terminal.modesAsAtStart());
    env.erase("LINES");
    env.erase("COLUMNS");
  }
}

// At the bound the server waits, and each pause draws its line once, in that form.
TEST_F(Pager, EachPauseAtTheBoundDrawsItsLineOnce) {
  edited();
  TerminalProcess terminal(pgmenuCommand(), env);
  list(terminal, "SELECT i, md5(i::text) FROM generate_series(1, 2000000) i");
  ASSERT_TRUE(terminal.waitForOutput(kPauseWaiting)) << terminal.output().substr(0, 3000);
  ASSERT_TRUE(terminal.stillRunningAfter(200));
  for (std::size_t key = 1; key <= 3; ++key) {
    SCOPED_TRACE(key);
    const std::size_t draws = countOf(terminal.output(), "-- more");
    const std::size_t waiting = countOf(terminal.output(), kPauseWaiting);
    terminal.type(" ");
    ASSERT_TRUE(terminal.waitUntil(
        [&](const std::string& out) { return countOf(out, "-- more") > draws; }));
    ASSERT_TRUE(terminal.stillRunningAfter(300));
    EXPECT_EQ(countOf(terminal.output(), "-- more"), draws + 1);
    EXPECT_EQ(countOf(terminal.output(), kPauseWaiting), waiting + 1);
  }
  terminal.type("q");
  answer(terminal, menuPrompt(), "7\n");
  EXPECT_EQ(terminal.finish(), 1);
}

// A row taller than what a page has left for it is paged by screen lines, a screenful at
// each key: 2,500 columns at 80 are 32 lines, 21 of them on the first page. A wide
// character that does not fit at the window's edge begins the next line: at 79 columns a
// line holds 39 of them.
TEST_F(Pager, ARowTallerThanAPageIsPagedByScreenLines) {
  const struct {
    const char* label;
    std::vector<std::string> keys;
    std::vector<std::size_t> counts;  // Of `unit`, shown before each pause and after the last.
    std::string value;                // SQL for the tall value.
    std::string unit;                 // What it is made of.
    int columns;
    bool stopped;
  } cases[] = {
      {"Space", {" "}, {1680, 820}, "repeat('x', 2500)", "x", 80, false},
      {"Enter shows the rest of the row, then pauses",
       {"\r", "q"},
       {1680, 820, 0},
       "repeat('x', 2500)",
       "x",
       80,
       true},
      {"a row of three pages", {" ", " "}, {1680, 1840, 1480}, "repeat('x', 5000)", "x", 80, false},
      {"wide characters at 79 columns",
       {" "},
       {819, 181},
       "repeat(chr(20013), 1000)",
       "\xe4\xb8\xad",
       79,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    edited();
    TerminalProcess terminal(pgmenuCommand(), env);
    list(terminal, "SELECT " + c.value + " AS v UNION ALL SELECT 'end'", kRows, c.columns);
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
      ASSERT_TRUE(terminal.waitUntil([&](const std::string& out) {
        return countOf(out, "-- more") >= k + 1;
      })) << terminal.output();
      terminal.type(c.keys[k]);
    }
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    const std::string& out = terminal.output();
    const std::size_t table = out.find("v              \n\n");
    ASSERT_NE(table, std::string::npos) << out;
    const std::string listing = out.substr(table, out.find("Select Operation", table) - table);
    EXPECT_EQ(countsBetweenPauses(listing, 0, c.unit), c.counts);
    // The row after the tall one: held back at the pause that q ends.
    EXPECT_EQ(listing.find("end            \n") == std::string::npos, c.stopped);
    // Whether the fetch's end had been read when q came depends on the timing (valgrind's
    // among it); either way the stop is said.
    const bool said = listing.find(kStoppedFinished) != std::string::npos ||
                      listing.find(kStoppedRolledBack) != std::string::npos;
    EXPECT_EQ(said, c.stopped);
  }
}

// The link to the server cut while the first page shows, the rows still coming: the
// page stays until a key, the rows received are paged on, and the failure comes after
// them, when they are all shown or at q.
TEST_F(Pager, ALinkCutAtThePauseKeepsTheRowsReceived) {
  const struct {
    const char* label;
    std::vector<std::string> keys;
    std::string shown;  // The screen from the names on; the rest, to the failure, unknown.
    bool all;           // Every row received is shown.
  } cases[] = {
      {"q", {"q"}, "i              v\n\n", false},
      {"Space, then q", {" ", "q"}, "i              v\n\n", false},
      {"G", {"G"}, "i              v\n\n", true},
  };
  const std::string x60(60, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    edited();
    // A slow line: the 76,000 bytes of the table take some four seconds.
    TcpForwarder::Options slow;
    slow.bytes_per_second = 20000;
    auto forwarder = std::make_unique<TcpForwarder>(server.port(), slow);
    env["PGPORT"] = forwarder->port();
    TerminalProcess terminal(pgmenuCommand(), env);
    list(terminal, "SELECT i,repeat('x',60) v FROM generate_series(1,999)i");
    ASSERT_TRUE(pausedTimes(terminal, 1)) << terminal.output();
    // Some 150 rows more come meanwhile.
    ASSERT_TRUE(terminal.stillRunningAfter(700));
    const std::size_t at_pause = terminal.output().size();
    forwarder.reset();
    ASSERT_TRUE(terminal.stillRunningAfter(500));
    EXPECT_EQ(terminal.output().size(), at_pause) << "the page stays until a key";
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
      ASSERT_TRUE(pausedTimes(terminal, k + 1)) << terminal.output();
      terminal.type(c.keys[k]);
    }
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    EXPECT_EQ(countOf(terminal.output(), kPause), c.keys.size());
    const std::string screen = afterQuery(terminal);
    ASSERT_EQ(screen.substr(0, c.shown.size()), c.shown) << screen;
    // The rows that came, in order (each later page beginning with the names), then the
    // failure on a line of its own.
    const std::string names = "i              v\n";
    std::size_t at = c.shown.size();
    int rows = 0;
    for (;;) {
      const std::string row = std::to_string(rows + 1);
      std::string line = row;
      line.append(15 - row.size(), ' ').append(x60).append("\n");
      if (screen.compare(at, names.size(), names) == 0) at += names.size();
      if (screen.compare(at, line.size(), line) != 0) break;
      at += line.size();
      ++rows;
    }
    EXPECT_GE(rows, c.keys.size() == 1 ? 21 : 43);
    if (!c.all) {
      EXPECT_EQ(rows, c.keys.size() == 2 ? 43 : 21);
    } else {
      EXPECT_GT(rows, 43) << "G shows all that came";
    }
    EXPECT_EQ(screen.compare(at, 18, "FETCH ALL failed: "), 0) << screen.substr(at, 300);
    EXPECT_EQ(screen.find(kStopped), std::string::npos) << screen;
    EXPECT_TRUE(terminal.modesAsAtStart());
    env["PGPORT"] = server.port();
  }
}

}  // namespace
