// Stopping pgmenu: Ctrl-C cancels a running statement on the server and the session goes
// on; SIGTERM and SIGHUP cancel it and end pgmenu by that signal; Ctrl-C while typing at a
// terminal drops the line; a cancel that cannot reach the server never traps the person,
// and stops that come at once are one stop.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/owners.h"
#include "support/e2e_test.h"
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

TEST_F(Stop, CtrlCCancelsAListingOnTheServerAndTheSessionGoesOn) {
  const Statements one_session = {"BEGIN",
                                  "DECLARE myportal CURSOR FOR SELECT pg_sleep(600)",
                                  "FETCH ALL in myportal",
                                  "CLOSE myportal",
                                  "END",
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
    answer(terminal, "\nEnter the SELECT query: FETCH ALL failed: "s + kCanceled, "");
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
    answer(terminal, "\nEnter the UPDATE query: Update query failed: "s + kCanceled, "");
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

// All of the listing has run on the server while its answers are still on their way (held
// by the forwarder): the cancel finds nothing to cancel, nothing more of the listing is
// printed, one line says that it was stopped before its end, and nothing of it is sent
// again.
TEST_F(Stop, SigintAfterTheServerFinishedTheListingStopsItsPrintingAndSendsNothingAgain) {
  const TcpForwarder forwarder(server.port(), 1000);
  env["PGPORT"] = forwarder.port();
  ChildProcess pgmenu(pgmenuCommand(), env, false);
  pgmenu.write("1\n");
  ASSERT_TRUE(waitForMenu(pgmenu, 2)) << pgmenu.errors();
  pgmenu.write("2 SELECT 'whole' AS w\n");
  const Statements listing = {"BEGIN", "DECLARE myportal CURSOR FOR SELECT 'whole' AS w",
                              "FETCH ALL in myportal", "CLOSE myportal", "END"};
  for (int i = 0; i < 500 && sent() != listing; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(sent(), listing);
  ASSERT_TRUE(backendsAre(kIdle));
  // The answers are held for a second: had they reached pgmenu already, it would wait at
  // the menu, where SIGINT through a pipe ends it.
  pgmenu.sendSignal(SIGINT);
  ASSERT_TRUE(waitForMenu(pgmenu, 3)) << pgmenu.errors();
  pgmenu.write("7\n");
  EXPECT_EQ(pgmenu.finish(), 1);
  EXPECT_EQ(pgmenu.output(),
            kMenu + "\nConnection successful\n"s + kMenu + "\nEnter the SELECT query: " + kMenu);
  EXPECT_EQ(pgmenu.errors(), "The listing was stopped before its end.\n");
  EXPECT_EQ(sent(), listing);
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

// A listing of millions of rows at a terminal, stopped: the screen stops within a block,
// the server's text and the menu follow, and the session goes on.
TEST_F(Stop, CtrlCStopsALongListingsOutputAtOnce) {
  const struct {
    const char* label;
    bool paused;  // Ctrl-S holds the output before the Ctrl-C, Ctrl-Q lets it go after.
  } cases[] = {{"output flowing", false}, {"output held by Ctrl-S", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    useKind(kBothTerminalKinds[0]);
    env["PGMENU_PAGER"] = "off";  // The listing pours out until the stop.
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("2 SELECT i FROM generate_series(1, 5000000) i\n");
    answer(terminal, "\n100000         \n", "");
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
    answer(terminal, menuPrompt(), "");
    const std::string& screen = terminal.output();
    const std::size_t fetch_failed = screen.find("FETCH ALL failed: "s + kCanceled, at_stop);
    const std::size_t stopped = screen.find("The listing was stopped before its end.\n", at_stop);
    const std::size_t end_of_rows = std::min(fetch_failed, stopped);
    ASSERT_NE(end_of_rows, std::string::npos) << screen.substr(screen.size() - 300);
    EXPECT_LT(end_of_rows - at_stop, std::size_t{1} << 20) << "bytes shown after Ctrl-C";
    EXPECT_EQ(screen.find("5000000        \n"), std::string::npos) << "the listing did not end";
    EXPECT_TRUE(backendsAre(kIdle)) << "the backend is idle again";
    answer(terminal, "", "2 SELECT 'after' AS a\n");
    answer(terminal, "a              \n\nafter          \n", "7\n");
    EXPECT_EQ(terminal.finish(), 1);
  }
}

}  // namespace
