// Stopping pgmenu: Ctrl-C cancels a running statement on the server and the session goes
// on; SIGTERM and SIGHUP cancel it and end pgmenu by that signal; Ctrl-C while typing at a
// terminal drops the line; a cancel that cannot reach the server never traps the person.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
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
// by the forwarder): the cancel finds nothing to cancel, the listing is printed whole and
// nothing of it is sent again.
TEST_F(Stop, SigintAfterTheServerFinishedTheListingSendsNothingAgain) {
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
  EXPECT_EQ(pgmenu.output(), kMenu + "\nConnection successful\n"s + kMenu +
                                 "\nEnter the SELECT query: w              \n\nwhole          \n" +
                                 kMenu);
  EXPECT_EQ(pgmenu.errors(), "");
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

// Through a pipe, so that Wine can deliver the presses to a Windows pgmenu too.
TEST_F(Stop, SigintThroughAPipeTwiceEndsPgmenuWhenTheCancelCannotReachTheServer) {
  TcpForwarder forwarder(server.port());
  env["PGPORT"] = forwarder.port();
  ChildProcess pgmenu(pgmenuCommand(), env, false);
  pgmenu.write("1\n2 SELECT pg_sleep(600)\n");
  ASSERT_TRUE(backendsAre(kFetching)) << pgmenu.errors();
  // The cancel request goes through the forwarder too: it connects, and no answer comes.
  forwarder.pause();
  pgmenu.sendSignal(SIGINT);
  EXPECT_FALSE(pgmenu.endsWithin(500)) << "the first Ctrl-C waits for the cancel";
  pgmenu.sendSignal(SIGINT);
  EXPECT_TRUE(pgmenu.endsWithin(1000)) << "a second Ctrl-C ends pgmenu at once";
  EXPECT_EQ(pgmenu.finish(), endedByCtrlC());
  forwarder.resume();
}

}  // namespace
