// Stopping pgmenu: Ctrl-C cancels a running statement on the server and the session goes
// on; SIGTERM and SIGHUP cancel it and end pgmenu by that signal; Ctrl-C while typing at a
// terminal drops the line; a cancel that cannot reach the server never traps the person,
// and stops that come at once are one stop.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/owners.h"
#include "support/e2e_test.h"
#include "support/stop_texts.h"
#include "support/tcp_forwarder.h"
#include "support/terminal_process.h"
#include "support/terminal_test.h"

namespace {

using std::string_literals::operator""s;
using Statements = std::vector<std::string>;

constexpr char kCtrlC[] = "\x03";
constexpr char kCanceled[] = "ERROR:  canceling statement due to user request\n";
constexpr char kUpdate[] = "UPDATE acct SET bal = bal - 50 WHERE id = 1";
constexpr char kNotReached[] =
    "The cancel request did not reach the server; the statement may still be running there.\n";

class Stop : public TerminalTest {
 protected:
  void SetUp() override { freshTable(); }
  void TearDown() override { endLeftBackends(); }

  void freshTable() const {
    server.execute(
        "DROP TABLE IF EXISTS acct; CREATE TABLE acct (id int PRIMARY KEY, bal int);"
        "INSERT INTO acct VALUES (1, 100)");
  }
  // A backend left behind by a case that failed must not hold the table for the next.
  void endLeftBackends() const {
    server.execute(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + app +
        "'");
  }

  // The lines of the server's log from this test's pgmenu that begin with `text`.
  std::vector<std::string> serverLog(const std::string& text) const {
    std::vector<std::string> lines;
    std::istringstream log(readFile(server.directory() + "/server.log"));
    for (std::string line; std::getline(log, line);) {
      if (line.rfind(app + "|" + text, 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  const std::string cancelled_line = "ERROR:  canceling statement due to user request";
  std::string balance() const { return server.queryValue("SELECT bal FROM acct WHERE id = 1"); }
};

// The exit status of a program that Ctrl-C ended: by SIGINT, or on Windows with
// STATUS_CONTROL_C_EXIT, of which a POSIX parent sees the low byte.
int endedByCtrlC() {
  const char* windows = std::getenv("PGMENU_E2E_CRLF");
  return windows != nullptr && *windows == '1' ? 0xC000013A & 0xff : 128 + SIGINT;
}

// The listing's fetch runs the query: the cancel must come while it runs, not between two
// of the listing's statements, where the server would have nothing to cancel.
constexpr char kFetching[] = "state = 'active' AND query = 'FETCH ALL in myportal'";
constexpr char kWaitingOnTheLock[] = "wait_event_type = 'Lock'";
constexpr char kIdle[] = "state = 'idle'";

// `statements` `times` times over: what one session of each kind sent.
Statements repeated(const Statements& statements, std::size_t times) {
  Statements all;
  for (std::size_t i = 0; i < times; ++i)
    all.insert(all.end(), statements.begin(), statements.end());
  return all;
}

// The cancelled listing's transaction ends in ROLLBACK: after a stop, never END.
TEST_F(Stop, CtrlCCancelsAListingOnTheServerAndTheSessionGoesOn) {
  const Statements one_session = {"BEGIN",
                                  "DECLARE myportal CURSOR FOR SELECT pg_sleep(600)",
                                  "FETCH ALL in myportal",
                                  "CLOSE myportal",
                                  "ROLLBACK",
                                  "BEGIN",
                                  "DECLARE myportal CURSOR FOR SELECT 'after' AS a",
                                  "FETCH ALL in myportal",
                                  "CLOSE myportal",
                                  "END"};
  std::size_t sessions = 0;
  for (const TerminalKind& kind : kBothTerminalKinds) {
    SCOPED_TRACE(kind.label);
    useKind(kind);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("2 SELECT pg_sleep(600)\n");
    ASSERT_TRUE(backendsAre(kFetching)) << terminal.output();
    terminal.type(kCtrlC);
    // The statement came on the menu's line: the report starts below the prompt's line.
    answer(terminal, "\nEnter the SELECT query: \nFETCH ALL failed: "s + kCanceled, "");
    answer(terminal, menuPrompt(), "2 SELECT 'after' AS a\n");
    EXPECT_TRUE(backendsAre(kIdle)) << "the listing's transaction is over on the server";
    answer(terminal, "a              \n\nafter          \n", "");
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    EXPECT_EQ(sent(), repeated(one_session, ++sessions));
  }
}

TEST_F(Stop, CtrlCCancelsAnUpdateWaitingOnARowLockAndNothingChanges) {
  std::size_t sessions = 0;
  for (const TerminalKind& kind : kBothTerminalKinds) {
    SCOPED_TRACE(kind.label);
    useKind(kind);
    RowLock lock(server);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("4 "s + kUpdate + "\n");
    ASSERT_TRUE(backendsAre(kWaitingOnTheLock)) << terminal.output();
    terminal.type(kCtrlC);
    answer(terminal, "\nEnter the UPDATE query: \nUpdate query failed: "s + kCanceled, "");
    answer(terminal, menuPrompt(), "");
    EXPECT_TRUE(backendsAre(kIdle));
    lock.release();
    terminal.type("7\n");
    EXPECT_EQ(terminal.finish(), 1);
    EXPECT_EQ(balance(), "100") << "the cancelled UPDATE must never run";
    EXPECT_EQ(sent(), repeated({kUpdate}, ++sessions));
  }
}

TEST_F(Stop, SigtermAndSighupCancelTheStatementCloseTheConnectionAndEndByTheSignal) {
  const struct {
    int signal_number;
    bool while_running;  // Else at the menu.
  } cases[] = {
      {SIGTERM, true},
      {SIGHUP, true},
      {SIGTERM, false},
      {SIGHUP, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal_number)) +
                 (c.while_running ? " while the UPDATE waits" : " at the menu"));
    endLeftBackends();
    freshTable();
    RowLock lock(server);
    ChildProcess pgmenu(pgmenuCommand(), env, false);
    pgmenu.write("1\n");
    ASSERT_TRUE(pgmenu.waitForOutput("\nConnection successful\n"s + kMenu)) << pgmenu.output();
    if (c.while_running) {
      pgmenu.write("4 "s + kUpdate + "\n");
      ASSERT_TRUE(backendsAre(kWaitingOnTheLock)) << pgmenu.errors();
    }
    pgmenu.sendSignal(c.signal_number);
    EXPECT_TRUE(backendsAre("true", "0")) << "the connection is closed";
    EXPECT_EQ(pgmenu.finish(), 128 + c.signal_number);
    lock.release();
    EXPECT_EQ(balance(), "100");
    if (c.while_running) {
      EXPECT_EQ(pgmenu.errors().rfind("Update query failed: "s + kCanceled, 0), 0u)
          << pgmenu.errors();
    } else {
      EXPECT_EQ(pgmenu.errors(), "");
    }
  }
}

TEST_F(Stop, SigtermWhileAStatementLineIsHalfReadSendsNothing) {
  freshTable();
  ChildProcess pgmenu(pgmenuCommand(), env, false);
  pgmenu.write("1\n");
  ASSERT_TRUE(pgmenu.waitForOutput("\nConnection successful\n"s + kMenu)) << pgmenu.output();
  // The line's end never comes: the signal breaks the read in the middle of the line.
  pgmenu.write("4 UPDATE acct SET bal = 0");
  ASSERT_TRUE(
      pgmenu.waitForOutput("\nConnection successful\n"s + kMenu + "\nEnter the UPDATE query: "))
      << pgmenu.output();
  pgmenu.sendSignal(SIGTERM);
  EXPECT_EQ(pgmenu.finish(), 128 + SIGTERM);
  EXPECT_EQ(pgmenu.errors(), "");
  EXPECT_EQ(balance(), "100");
  EXPECT_EQ(sent(), Statements{}) << "half a line is never sent";
}

TEST_F(Stop, CtrlCWhileTypingDropsTheLineAndSendsNothing) {
  for (const TerminalKind& kind : kBothTerminalKinds) {
    SCOPED_TRACE(kind.label);
    useKind(kind);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("4\n");
    answer(terminal, "\nEnter the UPDATE query: ", "UPDATE acct SET bal = 0");
    // The person needs a moment to press Ctrl-C; pgmenu waits for the line's end meanwhile.
    ASSERT_TRUE(terminal.stillRunningAfter(200));
    terminal.type(kCtrlC);
    answer(terminal, menuPrompt(), "7");
    ASSERT_TRUE(terminal.stillRunningAfter(200));
    terminal.type(kCtrlC);
    // The menu again; the 7 is gone, so an Enter alone chooses nothing.
    answer(terminal, menuPrompt(), "\n");
    EXPECT_TRUE(terminal.stillRunningAfter(300)) << terminal.output();
    terminal.type("7\n");
    EXPECT_EQ(terminal.finish(), 1);
    if (!kind.edited) {  // The editor's echo and prompts are on the screen as well.
      std::string screen = kMenu;
      screen += "\nConnection successful\n";
      screen += kMenu;
      screen += "\nEnter the UPDATE query: ";
      screen += kMenu;
      screen += kMenu;
      EXPECT_EQ(terminal.output(), screen);
    }
    EXPECT_EQ(sent(), Statements{}) << "nothing typed before Ctrl-C is sent";
    EXPECT_EQ(balance(), "100");
  }
}

// Ctrl-C a moment after Enter, while pgmenu waits to see whether more of a paste comes:
// the statement is dropped unsent (or, had it gone out, cancelled), and nothing of the
// press stays behind: Ctrl-D at the menu then ends pgmenu.
TEST_F(Stop, CtrlCRightAfterEnterSendsNothingAndLeavesNothingBehind) {
  for (const TerminalKind& kind : kBothTerminalKinds) {
    for (const int milliseconds : {10, 20, 40}) {
      SCOPED_TRACE(std::string(kind.label) + ", Ctrl-C " + std::to_string(milliseconds) +
                   " ms after Enter");
      useKind(kind);
      endLeftBackends();
      TerminalProcess terminal(pgmenuCommand(), env);
      connect(terminal);
      const std::size_t before = sent().size();
      terminal.type("6 SELECT pg_sleep(3)\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      terminal.type(kCtrlC);
      answer(terminal, menuPrompt(), "");
      ASSERT_TRUE(terminal.stillRunningAfter(200)) << terminal.output();
      terminal.type("\x04");
      EXPECT_EQ(terminal.finish(), 1) << terminal.output();
      const bool cancelled = terminal.output().find(kCanceled) != std::string::npos;
      EXPECT_TRUE(sent().size() == before || cancelled) << terminal.output();
    }
  }
}

// Ctrl-C while pgmenu writes between statements (its report held by Ctrl-S) is a typing
// interrupt: the session and its open transaction go on.
TEST_F(Stop, CtrlCWhileAReportIsHeldByCtrlSKeepsTheSessionAndItsTransaction) {
  for (const TerminalKind& kind : kBothTerminalKinds) {
    SCOPED_TRACE(kind.label);
    useKind(kind);
    freshTable();
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("3 BEGIN\n");
    answer(terminal, "INSERT query successful\n", "");
    // The INSERT takes a moment, in which the output is held: its report waits.
    answer(terminal, menuPrompt(), "3 INSERT INTO acct SELECT 2, 5 FROM pg_sleep(0.5)\n");
    ASSERT_TRUE(backendsAre("state = 'active' AND query LIKE 'INSERT%'"));
    terminal.type("\x13");
    ASSERT_TRUE(backendsAre("state = 'idle in transaction' AND query LIKE 'INSERT%'"));
    terminal.type(kCtrlC);
    ASSERT_TRUE(terminal.stillRunningAfter(300)) << "Ctrl-C between statements ends nothing";
    terminal.type("\x11");
    answer(terminal, "INSERT query successful\n", "");
    answer(terminal, menuPrompt(), "");
    ASSERT_TRUE(terminal.stillRunningAfter(300));
    terminal.type("3 COMMIT\n");
    answer(terminal, "INSERT query successful\n", "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM acct"), "2") << "both rows committed";
  }
}

// Every way out gives the terminal back as it was: its modes, and bracketed paste off.
TEST_F(Stop, EveryWayOutGivesTheTerminalBack) {
  enum class Way {
    kChoice7,
    kCtrlD,
    kFailedConnect,
    kSigtermAtTheMenuHeld,
    kSigtermWhileAReportIsHeld,
    kSigtermInAStatement,
    kFiveSecondBound
  };
  const struct {
    const char* label;
    Way way;
    int status;
  } cases[] = {
      {"7", Way::kChoice7, 1},
      {"Ctrl-D", Way::kCtrlD, 1},
      {"a failed connect", Way::kFailedConnect, 0},
      {"SIGTERM at the menu, output held by Ctrl-S", Way::kSigtermAtTheMenuHeld, 128 + SIGTERM},
      {"SIGTERM while Ctrl-S holds a report", Way::kSigtermWhileAReportIsHeld, 128 + SIGTERM},
      {"SIGTERM while a statement runs", Way::kSigtermInAStatement, 128 + SIGTERM},
      {"the five seconds after SIGTERM", Way::kFiveSecondBound, 128 + SIGTERM},
  };
  for (const TerminalKind& kind : kBothTerminalKinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind.label) + ", " + c.label);
      useKind(kind);
      endLeftBackends();
      TcpForwarder forwarder(server.port());
      env["PGPORT"] = c.way == Way::kFailedConnect ? freePort() : forwarder.port();
      TerminalProcess terminal(pgmenuCommand(), env);
      if (c.way == Way::kFailedConnect) {
        answer(terminal, menuPrompt(), "1\n");
        answer(terminal, "\nPress enter to exit.\n", "");
        // What was typed before the question is dropped: the Enter must come after it.
        ASSERT_TRUE(terminal.stillRunningAfter(500)) << terminal.output();
        terminal.type("\n");
      } else if (c.way == Way::kChoice7) {
        answer(terminal, menuPrompt(), "7\n");
      } else if (c.way == Way::kCtrlD) {
        answer(terminal, menuPrompt(), "\x04");
      } else {
        connect(terminal);
        if (c.way == Way::kSigtermAtTheMenuHeld) {
          terminal.type("\x13");
          ASSERT_TRUE(terminal.stillRunningAfter(200));
        } else if (c.way == Way::kSigtermWhileAReportIsHeld) {
          // The statement ends while the terminal takes nothing: its report and the menu
          // wait to be written when the signal comes.
          terminal.type("6 SELECT pg_sleep(0.5)\n");
          ASSERT_TRUE(backendsAre("state = 'active' AND query LIKE 'SELECT pg_sleep%'"));
          terminal.type("\x13");
          ASSERT_TRUE(backendsAre("state = 'idle' AND query LIKE 'SELECT pg_sleep%'"));
          ASSERT_TRUE(terminal.stillRunningAfter(200));
        } else {
          terminal.type("2 SELECT pg_sleep(600)\n");
          ASSERT_TRUE(backendsAre(kFetching)) << terminal.output();
          if (c.way == Way::kFiveSecondBound) forwarder.pause();
        }
        terminal.sendSignal(SIGTERM);
      }
      EXPECT_EQ(terminal.finish(), c.status) << terminal.output();
      EXPECT_TRUE(terminal.modesAsAtStart());
      const std::string& screen = terminal.output();
      EXPECT_GE(screen.rfind("\x1b[?2004l") + 1, screen.rfind("\x1b[?2004h") + 1)
          << "bracketed paste is off at the end";
      forwarder.resume();
    }
  }
}

// Job control at the line editor: after Ctrl-Z and fg (SIGCONT), or a narrower window
// (SIGWINCH) under a line longer than the window is wide, the editor has the terminal
// again and its keys edit the line: the statement sent is the one shown.
TEST_F(Stop, AfterCtrlZAndFgOrANewWindowSizeTheEditorsKeysEditTheLine) {
  const struct {
    const char* label;
    bool suspend;  // Else the window becomes 40 columns wide.
  } cases[] = {{"Ctrl-Z, then fg", true}, {"a narrower window", false}};
  const std::string tail = " WHERE id = 1 AND '" + std::string(80, 'x') + "' <> ''";
  const std::string typed = "UPDATE acct SET bal = 7" + tail;
  const std::string edited = "UPDATE acct SET bal = 8" + tail;
  std::size_t sessions = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    useKind(kBothTerminalKinds[1]);
    freshTable();
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("4\n");
    answer(terminal, "Enter the UPDATE query: ", typed);
    ASSERT_TRUE(terminal.stillRunningAfter(200));
    const std::size_t before = terminal.output().size();
    if (c.suspend) {
      terminal.type("\x1a");
      ASSERT_TRUE(terminal.stillRunningAfter(300));
      terminal.sendSignal(SIGCONT);
    } else {
      terminal.resize(50, 40);
    }
    ASSERT_TRUE(terminal.waitForOutput("query: UPDATE acct", before)) << "the line is drawn again";
    ASSERT_TRUE(terminal.stillRunningAfter(200));
    EXPECT_TRUE(terminal.keepsQueues()) << "the editor reads with the queues kept";
    // To the start of the line, on to the 7, delete it, type 8.
    std::string keys = "\x01";
    for (int i = 0; i < 22; ++i) keys += "\x1b[C";
    terminal.type(keys + "\x1b[3~8\r");
    answer(terminal, "UPDATE query successful\n", "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    EXPECT_EQ(sent(), repeated({edited}, ++sessions)) << terminal.output();
    EXPECT_EQ(balance(), "8");
    EXPECT_TRUE(terminal.modesAsAtStart());
  }
}

// Ctrl-Z while a long listing pours out, under a shell with job control, then fg: the
// terminal keeps what pgmenu had written and not shown yet, and every row arrives, in
// order, the shell's own lines between them.
TEST_F(Stop, CtrlZDuringAListingThenFgLosesNoRow) {
  if (const char* launcher = std::getenv("PGMENU_LAUNCHER");
      launcher != nullptr && std::strstr(launcher, "valgrind") != nullptr) {
    GTEST_SKIP() << "the terminal's Ctrl-Z does not stop a program under valgrind";
  }
  constexpr int kRows = 200000;
  constexpr char kPrompt[] = "<shell>";
  useKind(kBothTerminalKinds[0]);
  env["PS1"] = kPrompt;
  env["PGMENU_PAGER"] = "off";
  std::string command;
  for (const std::string& word : pgmenuCommand()) command += (command.empty() ? "" : " ") + word;
  TerminalProcess shell({"bash", "--norc", "--noprofile", "--noediting", "-i"}, env);
  ASSERT_TRUE(shell.waitForOutput(kPrompt)) << shell.output();
  shell.type(command + "\n");
  answer(shell, menuPrompt(), "1\n");
  answer(shell, "\nConnection successful\n"s + kMenu,
         "2 SELECT i FROM generate_series(1, " + std::to_string(kRows) + ") i\n");
  answer(shell, "\n1000           \n", "\x1a");
  answer(shell, "\n[1]+  Stopped", "");
  answer(shell, kPrompt, "fg\n");
  answer(shell, command + "\n", "");
  answer(shell, kMenu, "");
  EXPECT_TRUE(shell.keepsQueues()) << "after fg too";
  shell.type("7\n");
  answer(shell, kPrompt, "exit 0\n");
  EXPECT_EQ(shell.finish(), 0);
  // What pgmenu wrote: the shell's lines from its note of the stop to its echo of the
  // command that fg continued are cut out.
  const std::string& screen = shell.output();
  const std::size_t stopped = screen.find("\n[1]+  Stopped");
  const std::size_t continued = screen.find(command + "\n", screen.find(kPrompt, stopped));
  ASSERT_NE(continued, std::string::npos) << screen.substr(stopped, 500);
  const std::string written =
      screen.substr(0, stopped) + screen.substr(continued + command.size() + 1);
  // The statement came on the menu's line, so the table starts on a line of its own.
  std::string expected = "\nEnter the SELECT query: \ni              \n\n";
  for (int i = 1; i <= kRows; ++i) {
    const std::string value = std::to_string(i);
    expected += value + std::string(15 - value.size(), ' ') + "\n";
  }
  expected += kMenu;
  const std::size_t start = written.find("\nEnter the SELECT query: ");
  ASSERT_NE(start, std::string::npos);
  const std::string listed = written.substr(start, expected.size());
  if (listed != expected) {
    std::size_t differs = 0;
    while (differs < listed.size() && listed[differs] == expected[differs]) ++differs;
    FAIL() << "the listing differs from byte " << differs << ": "
           << listed.substr(differs < 40 ? 0 : differs - 40, 120);
  }
}

// A program stopped by Ctrl-Z that is told to end ends once it is continued.
TEST_F(Stop, CtrlZThenSigtermAndSigcontEndsPgmenu) {
  useKind(kBothTerminalKinds[1]);
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("4\n");
  answer(terminal, "Enter the UPDATE query: ", "UPDATE acct SET bal = 0");
  ASSERT_TRUE(terminal.stillRunningAfter(200));
  terminal.type("\x1a");
  ASSERT_TRUE(terminal.stillRunningAfter(300));
  terminal.sendSignal(SIGTERM);
  terminal.sendSignal(SIGCONT);
  EXPECT_EQ(terminal.finish(), 128 + SIGTERM);
  EXPECT_TRUE(terminal.modesAsAtStart());
  EXPECT_EQ(sent(), Statements{});
  EXPECT_EQ(balance(), "100");
}

// Through a pipe too, SIGINT cancels a running statement; this is the case that Wine can
// deliver to a Windows pgmenu, as the console's Ctrl-C event.
TEST_F(Stop, SigintThroughAPipeCancelsAnUpdateAndTheSessionGoesOn) {
  RowLock lock(server);
  ChildProcess pgmenu(pgmenuCommand(), env, false);
  pgmenu.write("1\n4 "s + kUpdate + "\n");
  ASSERT_TRUE(backendsAre(kWaitingOnTheLock)) << pgmenu.errors();
  pgmenu.sendSignal(SIGINT);
  EXPECT_TRUE(backendsAre(kIdle)) << pgmenu.errors();
  lock.release();
  pgmenu.write("2 SELECT bal FROM acct\n7\n");
  EXPECT_EQ(pgmenu.finish(), 1);
  // The server's CONTEXT lines that follow differ between its versions.
  EXPECT_EQ(pgmenu.errors().rfind("Update query failed: "s + kCanceled, 0), 0u) << pgmenu.errors();
  EXPECT_NE(pgmenu.output().find("bal            \n\n100            \n"), std::string::npos)
      << pgmenu.output();
}

// All of the listing but its END has run on the server while its answers are still on
// their way (held by the forwarder): the cancel finds nothing to cancel, nothing of the
// listing is printed, and as END was never sent, its transaction ends in ROLLBACK once the
// answers have come, the connection kept.
TEST_F(Stop, SigintAfterTheServerFinishedTheFetchButBeforeItsAnswersCameRollsItBack) {
  const TcpForwarder forwarder(server.port(), 1000);
  env["PGPORT"] = forwarder.port();
  ChildProcess pgmenu(pgmenuCommand(), env, false);
  pgmenu.write("1\n");
  ASSERT_TRUE(waitForMenu(pgmenu, 2)) << pgmenu.errors();
  pgmenu.write("2 SELECT 'whole' AS w\n");
  const Statements listing = {"BEGIN", "DECLARE myportal CURSOR FOR SELECT 'whole' AS w",
                              "FETCH ALL in myportal", "CLOSE myportal"};
  for (int i = 0; i < 500 && sent() != listing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(sent(), listing);
  ASSERT_TRUE(backendsAre("state = 'idle in transaction'"));
  // The answers are held for a second: had they reached pgmenu already, it would wait at
  // the menu, where SIGINT through a pipe ends it.
  pgmenu.sendSignal(SIGINT);
  ASSERT_TRUE(waitForMenu(pgmenu, 3)) << pgmenu.errors();
  EXPECT_TRUE(backendsAre(kIdle)) << "the same connection, its transaction over";
  pgmenu.write("7\n");
  EXPECT_EQ(pgmenu.finish(), 1);
  EXPECT_EQ(pgmenu.output(),
            kMenu + "\nConnection successful\n"s + kMenu + "\nEnter the SELECT query: " + kMenu);
  EXPECT_EQ(pgmenu.errors(), kStoppedRolledBack);
  Statements rolled_back = listing;
  rolled_back.push_back("ROLLBACK");
  EXPECT_EQ(sent(), rolled_back);
}

constexpr char kWaitingForCancel[] =
    "Waiting for the last cancel request to get through before this statement is sent; "
    "Ctrl-C gives up.\n";

// A cancel whose connect is slow (the link answers a new connection 2.5 s late, as after
// a lost SYN) reaches the server only after the statement it was sent for has ended by
// itself. The next statement waits for it, saying so, and is not cancelled by it: alone,
// and inside a transaction, which survives to its COMMIT.
TEST_F(Stop, ALateCancelNeverStopsTheNextStatement) {
  const struct {
    const char* label;
    bool in_transaction;
  } cases[] = {{"alone", false}, {"inside BEGIN", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    endLeftBackends();
    freshTable();
    server.execute("INSERT INTO acct VALUES (2, 5)");
    const std::size_t cancels_before = serverLog(cancelled_line).size();
    const TcpForwarder forwarder(server.port(), 0, "", 2500);
    env["PGPORT"] = forwarder.port();
    ChildProcess pgmenu(pgmenuCommand(), env, false);
    int menus = 2;
    pgmenu.write(c.in_transaction ? "1\n3 BEGIN\n" : "1\n");
    if (c.in_transaction) ++menus;
    ASSERT_TRUE(waitForMenu(pgmenu, menus)) << pgmenu.errors();
    pgmenu.write("4 UPDATE acct SET bal = bal - 50 FROM pg_sleep(0.8) WHERE id = 1\n");
    ASSERT_TRUE(backendsAre("state = 'active' AND query LIKE 'UPDATE%'")) << pgmenu.errors();
    pgmenu.sendSignal(SIGINT);
    // The UPDATE ends by itself long before the cancel gets through.
    ASSERT_TRUE(waitForMenu(pgmenu, ++menus)) << pgmenu.errors();
    // The DELETE would still run when the cancel gets through, were it sent at once.
    pgmenu.write("5 DELETE FROM acct USING pg_sleep(2) WHERE id = 2\n");
    ASSERT_TRUE(waitForMenu(pgmenu, ++menus)) << pgmenu.errors();
    pgmenu.write(c.in_transaction ? "3 COMMIT\n7\n" : "7\n");
    EXPECT_EQ(pgmenu.finish(), 1);
    const std::string& out = pgmenu.output();
    EXPECT_NE(out.find("UPDATE query successful\n"), std::string::npos) << out;
    EXPECT_NE(out.find("DELETE query successful\n"), std::string::npos) << pgmenu.errors();
    EXPECT_EQ(pgmenu.errors(), kWaitingForCancel);
    EXPECT_EQ(serverLog(cancelled_line).size(), cancels_before) << "no statement was cancelled";
    EXPECT_EQ(balance(), "50");
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM acct"), "1");
  }
}

constexpr char kRolledBack[] =
    "the open transaction was rolled back; nothing of it was committed\n";

// Lets the programs started meanwhile write core files, as far as the system allows, so
// that a program ended by SIGQUIT would write one unless it prevents it; any that was
// written is removed.
class CoreFilesAllowed {
 public:
  CoreFilesAllowed() {
    getrlimit(RLIMIT_CORE, &before_);
    rlimit allowed = before_;
    allowed.rlim_cur = allowed.rlim_max;
    setrlimit(RLIMIT_CORE, &allowed);
  }
  CoreFilesAllowed(const CoreFilesAllowed&) = delete;
  CoreFilesAllowed& operator=(const CoreFilesAllowed&) = delete;
  ~CoreFilesAllowed() {
    setrlimit(RLIMIT_CORE, &before_);
    std::remove("core");
  }

 private:
  rlimit before_{};
};

// The cells of the stop table that differ from a plain Ctrl-C or SIGTERM, or had faults,
// through pipes: Ctrl-\ (SIGQUIT) is a stop like SIGTERM in every phase it reaches, and
// ends pgmenu by SIGQUIT without a core file; Ctrl-C that ends pgmenu at the menu says the
// rollback as SIGTERM does; the first ending signal sets the status; Ctrl-C gives up the
// wait for a cancel in flight, and closing then does not wait for it.
TEST_F(Stop, TheStopTablesCellsForQuitEndingAndACancelInFlight) {
  enum class Where {
    kMenuInTransaction,
    kPrompt,
    kConnecting,
    kListing,
    kCancelHangsAfterSigterm,
    kCancelInFlight,
  };
  const struct {
    const char* label;
    Where where;
    int signal_number;
    int status;
    std::string last;  // What pgmenu wrote last, its error stream in order with its output.
  } cases[] = {
      {"Ctrl-\\ at the menu, a transaction open", Where::kMenuInTransaction, SIGQUIT, 128 + SIGQUIT,
       kMenu + std::string(kRolledBack)},
      {"Ctrl-C at the menu, a transaction open", Where::kMenuInTransaction, SIGINT, 128 + SIGINT,
       kMenu + std::string(kRolledBack)},
      {"Ctrl-\\ at a statement prompt", Where::kPrompt, SIGQUIT, 128 + SIGQUIT,
       "\nEnter the UPDATE query: "},
      {"Ctrl-\\ while connecting", Where::kConnecting, SIGQUIT, 128 + SIGQUIT, kMenu},
      {"Ctrl-\\ while a listing runs", Where::kListing, SIGQUIT, 128 + SIGQUIT,
       "FETCH ALL failed: "s + kCanceled},
      {"SIGTERM, then Ctrl-C 2.5 s later while the cancel hangs", Where::kCancelHangsAfterSigterm,
       SIGINT, 128 + SIGTERM, kNotReached},
      {"Ctrl-C while the next statement waits for a cancel in flight", Where::kCancelInFlight,
       SIGINT, 1,
       "\nEnter the DELETE query: "s + kWaitingForCancel + "The statement was not sent.\n" + kMenu},
  };
  const CoreFilesAllowed cores;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    endLeftBackends();
    freshTable();
    const int later_connect_ms = c.where == Where::kCancelInFlight ? 6000 : 0;
    TcpForwarder forwarder(server.port(), 0, "", later_connect_ms);
    env["PGPORT"] = forwarder.port();
    ChildProcess pgmenu(pgmenuCommand(), env, true);
    const std::size_t sent_before = sent().size();
    Statements statements;
    switch (c.where) {
      case Where::kMenuInTransaction:
        pgmenu.write("1\n3 BEGIN\n3 INSERT INTO acct VALUES (2, 5)\n");
        ASSERT_TRUE(waitForMenu(pgmenu, 4)) << pgmenu.output();
        statements = {"BEGIN", "INSERT INTO acct VALUES (2, 5)"};
        break;
      case Where::kPrompt:
        pgmenu.write("1\n4\nUPDATE acct SET bal = 0");
        ASSERT_TRUE(pgmenu.waitForOutput("\nEnter the UPDATE query: ")) << pgmenu.output();
        break;
      case Where::kConnecting:
        forwarder.pause();  // The connection attempt waits for the server's answer.
        pgmenu.write("1\n");
        ASSERT_TRUE(pgmenu.waitForOutput(kMenu));
        EXPECT_FALSE(pgmenu.endsWithin(300));
        break;
      case Where::kListing:
      case Where::kCancelHangsAfterSigterm:
        pgmenu.write("1\n2 SELECT pg_sleep(600)\n");
        ASSERT_TRUE(backendsAre(kFetching)) << pgmenu.output();
        statements = {"BEGIN", "DECLARE myportal CURSOR FOR SELECT pg_sleep(600)",
                      "FETCH ALL in myportal", "CLOSE myportal", "ROLLBACK"};
        if (c.where == Where::kCancelHangsAfterSigterm) {
          // The server is never told: its FETCH goes on after pgmenu has gone.
          statements.resize(3);
          forwarder.pause();
          pgmenu.sendSignal(SIGTERM);
          EXPECT_FALSE(pgmenu.endsWithin(2500));
        }
        break;
      case Where::kCancelInFlight:
        pgmenu.write("1\n4 UPDATE acct SET bal = 50 FROM pg_sleep(0.3)\n");
        ASSERT_TRUE(backendsAre("state = 'active' AND query LIKE 'UPDATE%'")) << pgmenu.output();
        pgmenu.sendSignal(SIGINT);
        ASSERT_TRUE(waitForMenu(pgmenu, 3)) << pgmenu.output();
        pgmenu.write("5 DELETE FROM acct\n");
        ASSERT_TRUE(pgmenu.waitForOutput(kWaitingForCancel)) << pgmenu.output();
        statements = {"UPDATE acct SET bal = 50 FROM pg_sleep(0.3)"};
        break;
    }
    pgmenu.sendSignal(c.signal_number);
    if (c.where == Where::kCancelInFlight) {
      ASSERT_TRUE(waitForMenu(pgmenu, 4)) << pgmenu.output();
      pgmenu.write("7\n");
      EXPECT_TRUE(pgmenu.endsWithin(1000)) << "closing does not wait for the cancel";
    } else {
      EXPECT_TRUE(pgmenu.endsWithin(3000)) << pgmenu.output();
    }
    EXPECT_EQ(pgmenu.finish(), c.status) << pgmenu.output();
    EXPECT_FALSE(pgmenu.dumpedCore());
    std::string out = pgmenu.output();
    // An emulator (qemu-user) says with a line of its own which signal ended its program.
    const std::size_t emulator = out.rfind("qemu: uncaught target signal");
    if (emulator != std::string::npos) out.erase(emulator);
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), c.last.size())), c.last) << out;
    if (c.where != Where::kCancelHangsAfterSigterm) {
      EXPECT_TRUE(backendsAre("true", "0")) << "the connection is closed";
    }
    const Statements all = sent();
    EXPECT_EQ(Statements(all.begin() + static_cast<std::ptrdiff_t>(sent_before), all.end()),
              statements);
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM acct"), "1");
    EXPECT_EQ(balance(), c.where == Where::kCancelInFlight ? "50" : "100");
    forwarder.resume();
  }
}

// Ctrl-\ at a terminal while an UPDATE waits on a row lock: the cancel goes out first, and
// pgmenu ends by SIGQUIT with no core file; once the lock is released the row is unchanged.
TEST_F(Stop, CtrlBackslashCancelsAnUpdateWaitingOnALockAndEndsBySigquit) {
  const CoreFilesAllowed cores;
  std::size_t sessions = 0;
  for (const TerminalKind& kind : kBothTerminalKinds) {
    SCOPED_TRACE(kind.label);
    useKind(kind);
    endLeftBackends();
    RowLock lock(server);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("4 "s + kUpdate + "\n");
    ASSERT_TRUE(backendsAre(kWaitingOnTheLock)) << terminal.output();
    terminal.type("\x1c");
    EXPECT_EQ(terminal.finish(), 128 + SIGQUIT) << terminal.output();
    EXPECT_FALSE(terminal.dumpedCore());
    EXPECT_NE(terminal.output().find("Update query failed: "s + kCanceled), std::string::npos)
        << terminal.output();
    EXPECT_TRUE(terminal.modesAsAtStart());
    EXPECT_TRUE(backendsAre("true", "0"));
    lock.release();
    EXPECT_EQ(balance(), "100");
    EXPECT_EQ(sent(), repeated({kUpdate}, ++sessions));
  }
}

// `command` run by a shell that first does `shell_step` (a redirection, a limit).
std::vector<std::string> underShell(const std::string& shell_step,
                                    const std::vector<std::string>& command) {
  std::vector<std::string> argv = {"bash", "-c", shell_step + " && exec \"$@\"", "bash"};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

// Started with its standard input closed, pgmenu reads the end of input (the null device),
// where the wake-up pipe took that descriptor and pgmenu waited for ever.
TEST_F(Stop, StartedWithStandardInputClosedPgmenuReadsTheEndOfInput) {
  ChildProcess pgmenu(underShell("exec <&-", pgmenuCommand()), env, false);
  EXPECT_TRUE(pgmenu.endsWithin(testTimeoutSeconds() * 1000)) << pgmenu.output();
  EXPECT_EQ(pgmenu.finish(), 1);
  EXPECT_EQ(pgmenu.output(), kMenu);
  EXPECT_EQ(pgmenu.errors(), "");
}

// With few descriptors left, pgmenu either cannot start and says so at once (status 2),
// or it runs with its stops intact: a connect that finds no descriptor fails with the
// reason, a cancel that finds none is reported and a further Ctrl-C ends pgmenu, and one
// that finds one cancels. Every limit from 4 up gives one of these, until the cancel goes.
TEST_F(Stop, WithFewDescriptorsPgmenuEndsAtOnceOrKeepsItsStops) {
  if (const char* launcher = std::getenv("PGMENU_LAUNCHER"); launcher != nullptr && *launcher) {
    GTEST_SKIP() << "the launcher needs descriptors of its own";
  }
  if (const char* sanitized = std::getenv("PGMENU_E2E_SANITIZED"); sanitized && *sanitized == '1') {
    // Its check of a vtable pointer writes the memory to a pipe first, and without a
    // descriptor for that it reports every object as broken.
    GTEST_SKIP() << "a sanitized pgmenu's runtime needs descriptors of its own";
  }
  bool refused = false;
  bool cancelled = false;
  for (int limit = 4; limit <= 12 && !cancelled; ++limit) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    endLeftBackends();
    freshTable();
    RowLock lock(server);
    // Standard error merged: the order of the outcomes is what is awaited.
    // What the test's own runner left open is closed first, so that the limit counts
    // pgmenu's descriptors alone.
    const std::string close_others =
        "for fd in /proc/$$/fd/*; do n=${fd##*/}; [ \"$n\" -gt 2 ] && eval \"exec $n>&-\"; done; ";
    ChildProcess pgmenu(
        underShell(close_others + "ulimit -n " + std::to_string(limit), pgmenuCommand()), env,
        true);
    pgmenu.write("1\n4 "s + kUpdate + "\n");
    if (!pgmenu.waitForOutput(kMenu)) {
      EXPECT_EQ(pgmenu.finish(), 2);
      EXPECT_EQ(pgmenu.output(), "pgmenu: cannot start: Too many open files\n");
      refused = true;
      continue;
    }
    ASSERT_TRUE(pgmenu.waitForOutput("Connection ")) << pgmenu.output();
    if (pgmenu.output().find("Connection to database failed: ") != std::string::npos) {
      EXPECT_EQ(pgmenu.finish(), 0) << pgmenu.output();
      continue;
    }
    ASSERT_TRUE(backendsAre(kWaitingOnTheLock)) << pgmenu.output();
    pgmenu.sendSignal(SIGINT);
    ASSERT_TRUE(pgmenu.waitForOutput(" failed: ")) << pgmenu.output();
    if (pgmenu.output().find("Update query failed: "s + kCanceled) != std::string::npos) {
      cancelled = true;
      pgmenu.write("7\n");
      EXPECT_EQ(pgmenu.finish(), 1);
    } else {
      EXPECT_NE(pgmenu.output().find("Cancel request failed: "), std::string::npos)
          << pgmenu.output();
      pgmenu.sendSignal(SIGINT);
      EXPECT_TRUE(pgmenu.endsWithin(2000)) << "a further Ctrl-C ends pgmenu";
      EXPECT_EQ(pgmenu.finish(), endedByCtrlC());
      endLeftBackends();
    }
    lock.release();
    EXPECT_EQ(balance(), "100");
  }
  EXPECT_TRUE(refused) << "no limit was low enough to refuse the start";
  EXPECT_TRUE(cancelled) << "no limit was high enough for the cancel";
}

// Through a pipe nobody presses Ctrl-C at a prompt, and while pgmenu connects there is
// nothing to cancel: there SIGINT ends pgmenu.
TEST_F(Stop, ThroughAPipeSigintAtAPromptOrWhileConnectingEndsPgmenu) {
  {
    SCOPED_TRACE("at a statement prompt");
    ChildProcess pgmenu(pgmenuCommand(), env, false);
    pgmenu.write("1\n4\n");
    ASSERT_TRUE(pgmenu.waitForOutput("\nEnter the UPDATE query: ")) << pgmenu.output();
    pgmenu.sendSignal(SIGINT);
    EXPECT_EQ(pgmenu.finish(), 128 + SIGINT);
    EXPECT_TRUE(backendsAre("true", "0"));
  }
  {
    SCOPED_TRACE("while connecting");
    TcpForwarder forwarder(server.port());
    forwarder.pause();  // The connection attempt waits for the server's answer.
    env["PGPORT"] = forwarder.port();
    ChildProcess pgmenu(pgmenuCommand(), env, false);
    pgmenu.write("1\n");
    ASSERT_TRUE(pgmenu.waitForOutput(kMenu));
    EXPECT_FALSE(pgmenu.endsWithin(500));
    pgmenu.sendSignal(SIGINT);
    EXPECT_TRUE(pgmenu.endsWithin(1000));
    EXPECT_EQ(pgmenu.finish(), 128 + SIGINT);
    EXPECT_EQ(pgmenu.output(), kMenu);
  }
}

// Through a pipe, so that Wine can deliver the presses to a Windows pgmenu too. The
// cancel request goes through the forwarder as well: it connects, and no answer comes.
TEST_F(Stop, SigintThroughAPipeAgainEndsPgmenuOnlyOnceTheCancelHasTriedForTwoSeconds) {
  TcpForwarder forwarder(server.port());
  env["PGPORT"] = forwarder.port();
  ChildProcess pgmenu(pgmenuCommand(), env, false);
  pgmenu.write("1\n2 SELECT pg_sleep(600)\n");
  ASSERT_TRUE(backendsAre(kFetching)) << pgmenu.errors();
  forwarder.pause();
  const auto first = std::chrono::steady_clock::now();
  pgmenu.sendSignal(SIGINT);
  EXPECT_FALSE(pgmenu.endsWithin(500)) << "the first Ctrl-C waits for the cancel";
  pgmenu.sendSignal(SIGINT);
  EXPECT_FALSE(pgmenu.endsWithin(800)) << "a second Ctrl-C within two seconds changes nothing";
  std::this_thread::sleep_until(first + std::chrono::milliseconds(2300));
  EXPECT_FALSE(pgmenu.endsWithin(0));
  pgmenu.sendSignal(SIGINT);
  EXPECT_TRUE(pgmenu.endsWithin(1000)) << "a Ctrl-C after two seconds ends pgmenu at once";
  EXPECT_EQ(pgmenu.finish(), endedByCtrlC());
  EXPECT_EQ(pgmenu.errors(), kNotReached);
  forwarder.resume();
}

TEST_F(Stop, SigtermEndsPgmenuFiveSecondsOnWhenTheCancelCannotGetThrough) {
  TcpForwarder forwarder(server.port());
  env["PGPORT"] = forwarder.port();
  ChildProcess pgmenu(pgmenuCommand(), env, false);
  pgmenu.write("1\n2 SELECT pg_sleep(600)\n");
  ASSERT_TRUE(backendsAre(kFetching)) << pgmenu.errors();
  forwarder.pause();
  pgmenu.sendSignal(SIGTERM);
  EXPECT_FALSE(pgmenu.endsWithin(4000)) << "the statement is given time to end";
  pgmenu.sendSignal(SIGTERM);
  EXPECT_FALSE(pgmenu.endsWithin(500)) << "a second SIGTERM changes nothing";
  EXPECT_TRUE(pgmenu.endsWithin(1500)) << "five seconds after the first, pgmenu ends";
  EXPECT_EQ(pgmenu.finish(), 128 + SIGTERM);
  EXPECT_EQ(pgmenu.errors(), kNotReached);
  forwarder.resume();
}

// Signals that come at once, or in a burst, before the cancel request has reached the
// server are one stop: the cancel goes out, whatever else they do.
TEST_F(Stop, BurstsOfStopSignalsOnAnUpdateWaitingOnARowLockNeverLetItRun) {
  const struct {
    const char* label;
    int signal_number;
    int count;
    int microseconds_apart;
  } cases[] = {
      {"two SIGHUPs 0.1 ms apart, as when a window closes", SIGHUP, 2, 100},
      {"two SIGINTs at once", SIGINT, 2, 0},
      {"300 SIGINTs", SIGINT, 300, 0},
      {"two SIGTERMs", SIGTERM, 2, 0},
  };
  std::size_t cancels = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    endLeftBackends();
    freshTable();
    RowLock lock(server);
    ChildProcess pgmenu(pgmenuCommand(), env, false);
    pgmenu.write("1\n4 "s + kUpdate + "\n");
    ASSERT_TRUE(backendsAre(kWaitingOnTheLock)) << pgmenu.errors();
    for (int i = 0; i < c.count; ++i) {
      pgmenu.sendSignal(c.signal_number);
      std::this_thread::sleep_for(std::chrono::microseconds(c.microseconds_apart));
    }
    EXPECT_TRUE(backendsAre(kWaitingOnTheLock, "0")) << "the UPDATE no longer waits for the row";
    const int status = pgmenu.finish();
    lock.release();
    EXPECT_EQ(balance(), "100") << pgmenu.errors();
    EXPECT_EQ(serverLog(cancelled_line).size(), ++cancels) << "the server logs the cancel";
    if (c.signal_number == SIGINT) {
      // The presses that came after the cancel had reached the server may end pgmenu.
      EXPECT_TRUE(status == 1 || status == 128 + SIGINT) << status;
    } else {
      EXPECT_EQ(status, 128 + c.signal_number);
    }
  }
}

// The server's own belt for a client that is gone before its cancel could go out (killed,
// or its power lost): with client_connection_check_interval from the service's options,
// the server ends the session of a killed pgmenu while its UPDATE waits on a row lock, and
// the UPDATE never runs. Without it, the UPDATE would run once the lock is released.
TEST_F(Stop, TheServersConnectionCheckEndsTheUpdateOfAKilledPgmenu) {
  const std::string file = server.directory() + "/services-" + app;
  writeFile(file,
            "[shop]\nhostaddr=127.0.0.1\nport=" + server.port() +
                "\noptions=-c client_connection_check_interval=2000\n",
            false);
  env.erase("PGHOSTADDR");
  env.erase("PGPORT");
  env["PGSERVICEFILE"] = file;
  env["PGSERVICE"] = "shop";
  RowLock lock(server);
  ChildProcess pgmenu(pgmenuCommand(), env, false);
  pgmenu.write("1\n4 "s + kUpdate + "\n");
  ASSERT_TRUE(backendsAre(kWaitingOnTheLock)) << pgmenu.errors();
  pgmenu.sendSignal(SIGKILL);
  EXPECT_EQ(pgmenu.finish(), 128 + SIGKILL);
  EXPECT_TRUE(backendsAre("true", "0")) << "the server ended the killed pgmenu's session";
  lock.release();
  EXPECT_EQ(balance(), "100");
}

// A listing of millions of rows at a terminal, stopped once its rows flow: the screen
// stops within a block, the stopped line starts a line of its own even where a row was
// cut, the connection is closed (the server had not finished) and opened again, the menu
// comes once, and the next listing works.
TEST_F(Stop, CtrlCStopsALongListingsOutputAtOnceAndOpensTheConnectionAgain) {
  const struct {
    const char* label;
    bool paused;  // Ctrl-S holds the output before the Ctrl-C, Ctrl-Q lets it go after.
    const char* query;
    const char* rows_flow;
  } cases[] = {
      {"output flowing", false, "SELECT i FROM generate_series(1, 5000000) i",
       "\n100000         \n"},
      {"output held by Ctrl-S", true, "SELECT i FROM generate_series(1, 5000000) i",
       "\n100000         \n"},
      {"rows longer than a write", false,
       "SELECT i, repeat('x', 5000) FROM generate_series(1, 100000) i", "\n1000           x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    useKind(kBothTerminalKinds[0]);
    env["PGMENU_PAGER"] = "off";  // The listing pours out until the stop.
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("2 "s + c.query + "\n");
    answer(terminal, c.rows_flow, "");
    if (c.paused) {
      terminal.type("\x13");
      ASSERT_TRUE(terminal.stillRunningAfter(300));
    }
    const std::size_t at_stop = terminal.output().size();
    terminal.type(kCtrlC);
    if (c.paused) {
      ASSERT_TRUE(terminal.stillRunningAfter(300));
      terminal.type("\x11");
    }
    answer(terminal, kStoppedRolledBack + std::string(kReopened) + menuPrompt(), "");
    ASSERT_TRUE(terminal.stillRunningAfter(300));
    const std::string& screen = terminal.output();
    const std::size_t stopped = screen.find(kStoppedRolledBack, at_stop);
    ASSERT_NE(stopped, std::string::npos);
    EXPECT_LT(stopped - at_stop, std::size_t{1} << 20) << "bytes shown after Ctrl-C";
    EXPECT_EQ(screen[stopped - 1], '\n')
        << "the stopped line starts a line: " << screen.substr(stopped - 40, 80);
    EXPECT_EQ(screen.find(menuPrompt(), stopped) + menuPrompt().size(), screen.size())
        << "the menu comes once";
    EXPECT_TRUE(backendsAre("true", "1")) << "the old connection is gone, the new one is there";
    EXPECT_TRUE(backendsAre(kIdle));
    answer(terminal, "", "2 SELECT 'after' AS a\n");
    answer(terminal, "a              \n\nafter          \n", "7\n");
    EXPECT_EQ(terminal.finish(), 1);
  }
}

// The connection cannot be opened again after a stopped listing (the way to the server
// is held, and the connect times out): the failure is said after the stopped line, and
// the menu comes back with the person unconnected, not to the end of the program.
TEST_F(Stop, WhenTheConnectionCannotBeOpenedAgainTheMenuComesBackUnconnected) {
  TcpForwarder forwarder(server.port());
  env["PGPORT"] = forwarder.port();
  env["PGCONNECT_TIMEOUT"] = "2";
  useKind(kBothTerminalKinds[0]);
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("2 SELECT i FROM generate_series(1, 5000000) i\n");
  answer(terminal, "\n100000         \n", "");
  forwarder.pause();
  terminal.type(kCtrlC);
  answer(terminal,
         kStoppedRolledBack + std::string(kReopened) +
             "Connection to database failed: timeout expired\n" + menuPrompt(),
         "");
  EXPECT_EQ(terminal.output().find("Press enter to exit."), std::string::npos);
  forwarder.resume();
  ASSERT_TRUE(terminal.stillRunningAfter(300));
  terminal.type("2 SELECT 1 AS a\n");
  answer(terminal, "BEGIN command failed: ", "");
  answer(terminal, menuPrompt(), "1\n");
  answer(terminal, "\nConnection successful\n", "7\n");
  EXPECT_EQ(terminal.finish(), 1);
}

// A listing whose query writes (a row inserted for each row listed), stopped while its rows
// flow: its END never runs, and nothing of it is committed.
TEST_F(Stop, AWritingListingStoppedWhileItsRowsFlowCommitsNothing) {
  server.execute(
      "DROP TABLE IF EXISTS listed; CREATE TABLE listed (i int);"
      "CREATE OR REPLACE FUNCTION ins(i int) RETURNS int LANGUAGE sql AS "
      "'INSERT INTO listed VALUES (i) RETURNING i'");
  useKind(kBothTerminalKinds[0]);
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("2 SELECT ins(i), repeat(md5(i::text), 10) FROM generate_series(1, 1000000) i\n");
  answer(terminal, "\n2000           ", "");
  terminal.type(kCtrlC);
  answer(terminal, kStoppedRolledBack + std::string(kReopened) + menuPrompt(), "7\n");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_TRUE(backendsAre("true", "0"));
  EXPECT_EQ(server.queryValue("SELECT count(*) FROM listed"), "0");
  const std::vector<std::string> statements = sent();
  EXPECT_EQ(std::count(statements.begin(), statements.end(), "END"), 0)
      << "the server never ran the listing's END";
}

// Output held by Ctrl-S while a short listing's rows arrive, then Ctrl-C, then Ctrl-Q: the
// table or a stopped line is shown, never nothing, and the menu comes once.
TEST_F(Stop, CtrlCOnAShortListingHeldByCtrlSShowsTheTableOrTheStoppedLine) {
  const std::string table =
      "i              \n\n1              \n2              \n3              \n";
  for (const TerminalKind& kind : kBothTerminalKinds) {
    SCOPED_TRACE(kind.label);
    useKind(kind);
    endLeftBackends();
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("2 SELECT i FROM generate_series(1, 3) i, pg_sleep(0.5)\n");
    ASSERT_TRUE(backendsAre(kFetching)) << terminal.output();
    const std::size_t before = terminal.output().size();
    terminal.type("\x13");
    // The listing's END goes out only once pgmenu has read the rows' end.
    ASSERT_TRUE(backendsAre("state IN ('idle', 'idle in transaction')"))
        << "the rows were sent while the output was held";
    ASSERT_TRUE(terminal.stillRunningAfter(300));
    terminal.type(kCtrlC);
    ASSERT_TRUE(terminal.stillRunningAfter(300));
    terminal.type("\x11");
    ASSERT_TRUE(terminal.waitForOutput(menuPrompt(), before)) << terminal.output();
    ASSERT_TRUE(terminal.stillRunningAfter(500));
    const std::string after = terminal.output().substr(before);
    const bool whole = after.find(table) != std::string::npos;
    const bool said = after.find(kStoppedRolledBack) != std::string::npos ||
                      after.find(kStoppedFinished) != std::string::npos;
    EXPECT_TRUE(whole != said) << after;
    EXPECT_EQ(after.find(menuPrompt()) + menuPrompt().size(), after.size())
        << "the menu comes once: " << after;
    terminal.type("2 SELECT 'after' AS a\n");
    answer(terminal, "a              \n\nafter          \n", "7\n");
    EXPECT_EQ(terminal.finish(), 1);
  }
}

// A listing whose query writes a row for each row listed, stopped where its fate is
// decided, each stop once the server has finished sending (or waits for pgmenu), where
// only the order of END and the stop can tell: what was committed, the lines said, the
// server's process kept or changed, and every statement the server ran. The listing's
// transaction commits only where the fetch's end reached pgmenu before the stop.
TEST_F(Stop, AStoppedListingCommitsOnlyWhereItsFetchsEndCameFirst) {
  enum class Via {
    kPipe,            // Through a pipe whose reader sleeps; SIGINT.
    kPipeLateCancel,  // Through a pipe, the cancel's connect held for 3 s; SIGINT.
    kPager,           // At a terminal with the pager; q at the first pause.
    kTerminal,        // At a terminal without the pager, its output held by Ctrl-S; Ctrl-C.
  };
  enum class Fate { kCommitted, kRollBack, kClosed };
  const struct {
    const char* label;
    const char* query;
    const char* server_done;  // On pg_stat_activity, before the stop.
    Via via;
    int rows;
    Fate fate;
  } cases[] = {
      {"within the socket buffers, through a pipe whose reader sleeps",
       "SELECT ins(i), repeat('x', 200) FROM generate_series(1, 10000) i",
       "state = 'idle in transaction'", Via::kPipe, 10000, Fate::kRollBack},
      {"between the socket buffers and the pager's read-ahead",
       "SELECT ins(i) FROM generate_series(1, 400000) i", "state = 'idle in transaction'",
       Via::kPager, 400000, Fate::kRollBack},
      {"beyond the read-ahead, at a terminal without the pager",
       "SELECT ins(i), repeat(md5(i::text), 10) FROM generate_series(1, 1000000) i",
       "wait_event = 'ClientWrite'", Via::kTerminal, 1000000, Fate::kClosed},
      {"after the fetch's end, at the pager", "SELECT ins(i) FROM generate_series(1, 1000) i",
       "state = 'idle'", Via::kPager, 1000, Fate::kCommitted},
      {"the cancel misses before the first row", "SELECT late_ins(i) FROM generate_series(1, 3) i",
       kFetching, Via::kPipeLateCancel, 3, Fate::kRollBack},
  };
  server.execute(
      "DROP TABLE IF EXISTS listed; CREATE TABLE listed (i int);"
      "CREATE OR REPLACE FUNCTION ins(i int) RETURNS int LANGUAGE sql AS "
      "'INSERT INTO listed VALUES (i) RETURNING i';"
      "CREATE OR REPLACE FUNCTION late_ins(i int) RETURNS int LANGUAGE sql AS "
      "'SELECT pg_sleep(0.5); INSERT INTO listed VALUES (i) RETURNING i'");
  const char* launcher = std::getenv("PGMENU_LAUNCHER");
  const char* sanitized = std::getenv("PGMENU_E2E_SANITIZED");
  // Under a slow launcher, or sanitized, the rest may take longer to read than the bound:
  // closing is the other way the rule allows there.
  const bool slow = (launcher != nullptr && *launcher != '\0') ||
                    (sanitized != nullptr && std::strcmp(sanitized, "1") == 0);
  const EnvMap first_env = env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    env = first_env;
    endLeftBackends();
    server.execute("TRUNCATE listed");
    const std::size_t sent_before = sent().size();
    const std::string backend =
        "SELECT pid FROM pg_stat_activity WHERE application_name = '" + app + "'";
    std::string pid;
    std::string said;  // The error stream, or at a terminal the screen, after the stop.
    if (c.via == Via::kPipe || c.via == Via::kPipeLateCancel) {
      const TcpForwarder forwarder(server.port(), 0, "", c.via == Via::kPipeLateCancel ? 3000 : 0);
      env["PGPORT"] = forwarder.port();
      ChildProcess pgmenu(pgmenuCommand(), env, false);
      pgmenu.write("1\n");
      ASSERT_TRUE(waitForMenu(pgmenu, 2)) << pgmenu.errors();
      if (c.via == Via::kPipe) pgmenu.leaveOutputUnread();
      pgmenu.write("2 "s + c.query + "\n");
      ASSERT_TRUE(backendsAre(c.server_done)) << pgmenu.errors();
      pid = server.queryValue(backend);
      pgmenu.sendSignal(SIGINT);
      ASSERT_TRUE(
          pgmenu.waitForError(c.fate == Fate::kCommitted ? kStoppedFinished : kStoppedRolledBack))
          << pgmenu.errors();
      ASSERT_TRUE(backendsAre(kIdle)) << pgmenu.errors();
      const std::string now = server.queryValue(backend);
      pgmenu.write("7\n");
      EXPECT_EQ(pgmenu.finish(), 1);
      said = pgmenu.errors();
      if (now != pid) pid = "changed";
    } else {
      useKind(kBothTerminalKinds[1]);
      if (c.via == Via::kTerminal) env["PGMENU_PAGER"] = "off";
      TerminalProcess terminal(pgmenuCommand(), env);
      terminal.resize(24, 80);
      connect(terminal);
      terminal.type("2 "s + c.query + "\n");
      if (c.via == Via::kTerminal) {
        answer(terminal, "\n2000           ", "\x13");
      } else {
        answer(terminal, "-- more --", "");
      }
      ASSERT_TRUE(backendsAre(c.server_done)) << terminal.output().substr(0, 2000);
      pid = server.queryValue(backend);
      const std::size_t at_stop = terminal.output().size();
      terminal.type(c.via == Via::kTerminal ? kCtrlC : "q");
      if (c.via == Via::kTerminal) {
        ASSERT_TRUE(terminal.stillRunningAfter(300));
        terminal.type("\x11");
      }
      answer(terminal, menuPrompt(), "");
      ASSERT_TRUE(terminal.stillRunningAfter(300));
      ASSERT_TRUE(backendsAre(kIdle));
      if (server.queryValue(backend) != pid) pid = "changed";
      said = terminal.output().substr(at_stop);
      said.erase(0, said.find("The "));
      // Up to the menu, which the line editor starts with bracketed paste on.
      said.resize(said.find("\x1b[?2004h"));
      terminal.type("7\n");
      EXPECT_EQ(terminal.finish(), 1);
    }
    Fate fate = c.fate;
    if (slow && fate == Fate::kRollBack && pid == "changed") fate = Fate::kClosed;
    Statements statements = {"BEGIN", "DECLARE myportal CURSOR FOR "s + c.query,
                             "FETCH ALL in myportal"};
    // Where the server waited for pgmenu, it never came to the CLOSE.
    if (c.fate != Fate::kClosed) statements.push_back("CLOSE myportal");
    switch (fate) {
      case Fate::kCommitted:
        EXPECT_EQ(said, kStoppedFinished);
        EXPECT_NE(pid, "changed");
        statements.push_back("END");
        break;
      case Fate::kRollBack:
        EXPECT_EQ(said, kStoppedRolledBack);
        EXPECT_NE(pid, "changed");
        statements.push_back("ROLLBACK");
        break;
      case Fate::kClosed:
        EXPECT_EQ(said, kStoppedRolledBack + std::string(kReopened));
        EXPECT_EQ(pid, "changed");
        break;
    }
    const Statements all = sent();
    Statements ran(all.begin() + static_cast<std::ptrdiff_t>(sent_before), all.end());
    // A fetch that a close cut is logged again with each of its errors (the client gone).
    ran.erase(std::unique(ran.begin(), ran.end()), ran.end());
    EXPECT_EQ(ran, statements);
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM listed"),
              fate == Fate::kCommitted ? std::to_string(c.rows) : "0");
  }
}

}  // namespace
