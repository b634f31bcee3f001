// Wherever pgmenu waits, a stop is heard: writing to a pipe that nobody reads, echoing a key
// at a terminal that Ctrl-S holds, reading a copy's data.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_test.h"
#include "support/own_mounts.h"
#include "support/stop_texts.h"
#include "support/terminal_process.h"
#include "support/terminal_test.h"

namespace {

using std::string_literals::operator""s;

constexpr char kCanceled[] = "ERROR:  canceling statement due to user request\n";
// What SIGTERM and SIGHUP grant a running statement before pgmenu ends, and the slack the
// suite allows a stop to act.
constexpr int kEndBoundMilliseconds = 5000 + 1000;

constexpr char kLongListing[] = "2 SELECT i FROM generate_series(1, 5000000) i\n";
constexpr char kSlowCopy[] =
    "3 COPY (SELECT repeat('x', 10000) UNION ALL SELECT 'y' FROM pg_sleep(600)) TO STDOUT\n";
constexpr char kCopying[] = "state = 'active' AND query LIKE 'COPY%'";
constexpr char kIdle[] = "state = 'idle'";

// The file status flags of descriptor `fd` of process `pid`, as /proc shows them.
long descriptorFlags(pid_t pid, int fd) {
  std::istringstream info(
      readFile("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd)));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("flags:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 8);
  }
  return -1;
}

class Wait : public TerminalTest {
 protected:
  void TearDown() override {
    server.execute(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + app +
        "'");
  }

  // How many lines of the server's log from this test's pgmenu say that a statement was
  // cancelled.
  std::size_t cancelsLogged() const {
    std::size_t count = 0;
    std::istringstream log(readFile(server.directory() + "/server.log"));
    for (std::string line; std::getline(log, line);) {
      if (line + "\n" == app + "|" + kCanceled) ++count;
    }
    return count;
  }

  // Standard output is a pipe that nobody reads: a long listing fills it, and pgmenu waits
  // for room, the server's backend for pgmenu. The descriptors pgmenu was given, which it
  // shares with whoever started it, keep their flags.
  void fillThePipe(ChildProcess& pgmenu) const {
    pgmenu.write("1\n");
    ASSERT_TRUE(waitForMenu(pgmenu, 2)) << pgmenu.errors();
    pgmenu.leaveOutputUnread();
    pgmenu.write(kLongListing);
    ASSERT_TRUE(serverWaitsForPgmenu()) << pgmenu.errors();
    for (const int fd : {1, 2}) {
      const long flags = descriptorFlags(pgmenu.pid(), fd);
      ASSERT_GE(flags, 0);
      EXPECT_EQ(flags & O_NONBLOCK, 0) << "descriptor " << fd << " is the starter's too";
    }
  }
};

TEST_F(Wait, SigtermAndSighupEndPgmenuWithinTheBoundWhileAPipeThatNobodyReadsIsFull) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    ChildProcess pgmenu(pgmenuCommand(), env, false);
    fillThePipe(pgmenu);
    pgmenu.sendSignal(signal_number);
    EXPECT_TRUE(pgmenu.endsWithin(kEndBoundMilliseconds));
    EXPECT_TRUE(backendsAre("true", "0")) << "the connection is closed";
    EXPECT_EQ(pgmenu.finish(), 128 + signal_number);
    // The server waited for pgmenu: the listing's END was never sent.
    EXPECT_EQ(pgmenu.errors(), std::string(kStoppedRolledBack) + kClosed);
  }
}

// SIGINT does not end pgmenu: the listing's statement ends on the server, and pgmenu waits
// for room for the menu, where SIGTERM later ends it at once.
TEST_F(Wait, SigintStopsAListingWhileAPipeThatNobodyReadsIsFullAndSigtermEndsPgmenuAfter) {
  ChildProcess pgmenu(pgmenuCommand(), env, false);
  fillThePipe(pgmenu);
  pgmenu.sendSignal(SIGINT);
  EXPECT_TRUE(backendsAre(kIdle)) << "the listing's statement is gone";
  EXPECT_TRUE(pgmenu.waitForError(kStoppedRolledBack) ||
              pgmenu.waitForError("FETCH ALL failed: "s + kCanceled))
      << pgmenu.errors();
  EXPECT_FALSE(pgmenu.endsWithin(300)) << pgmenu.errors();
  pgmenu.sendSignal(SIGTERM);
  EXPECT_TRUE(pgmenu.endsWithin(kEndBoundMilliseconds));
  EXPECT_TRUE(backendsAre("true", "0"));
  EXPECT_EQ(pgmenu.finish(), 128 + SIGTERM);
}

// libedit echoes a key typed while Ctrl-S holds the terminal's output; the echo waits, and
// SIGTERM still ends pgmenu and gives the terminal back.
TEST_F(Wait, SigtermEndsPgmenuWhileTheEditorsEchoWaitsForATerminalThatCtrlSHolds) {
  const struct {
    const char* label;
    const char* key;
  } cases[] = {{"a key at the menu", "4"}, {"Enter at the menu", "\r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    useKind(kBothTerminalKinds[1]);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("\x13");
    ASSERT_TRUE(terminal.stillRunningAfter(200));
    terminal.type(c.key);
    ASSERT_TRUE(terminal.stillRunningAfter(300));
    terminal.sendSignal(SIGTERM);
    const auto sent_at = std::chrono::steady_clock::now();
    EXPECT_EQ(terminal.finish(), 128 + SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - sent_at,
              std::chrono::milliseconds(kEndBoundMilliseconds));
    EXPECT_TRUE(terminal.modesAsAtStart());
    EXPECT_TRUE(backendsAre("true", "0"));
  }
}

// A copy to the console is read as it comes: Ctrl-C cancels it on the server, the menu
// comes back and the session goes on.
TEST_F(Wait, CtrlCCancelsACopyWithSlowRowsAndTheSessionGoesOn) {
  for (const TerminalKind& kind : kBothTerminalKinds) {
    SCOPED_TRACE(kind.label);
    useKind(kind);
    const std::size_t cancels = cancelsLogged();
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type(kSlowCopy);
    ASSERT_TRUE(backendsAre(kCopying)) << terminal.output();
    terminal.type("\x03");
    answer(terminal, "Insert query failed: "s + kCanceled, "");
    answer(terminal, menuPrompt(), "2 SELECT 'after' AS a\n");
    answer(terminal, "a              \n\nafter          \n", "");
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    EXPECT_EQ(cancelsLogged(), cancels + 1) << "the server cancelled the copy";
  }
}

// Through a pipe SIGINT cancels the copy as well, and nothing of it is left behind: at the
// menu, where a SIGINT through a pipe would end pgmenu, the session goes on.
TEST_F(Wait, SigintThroughAPipeCancelsACopyAndLeavesNoStopBehind) {
  const std::size_t cancels = cancelsLogged();
  ChildProcess pgmenu(pgmenuCommand(), env, false);
  pgmenu.write("1\n"s + kSlowCopy);
  ASSERT_TRUE(backendsAre(kCopying)) << pgmenu.errors();
  pgmenu.sendSignal(SIGINT);
  ASSERT_TRUE(waitForMenu(pgmenu, 3)) << pgmenu.errors();
  EXPECT_FALSE(pgmenu.endsWithin(300)) << pgmenu.errors();
  pgmenu.write("2 SELECT 'after' AS a\n7\n");
  EXPECT_EQ(pgmenu.finish(), 1);
  EXPECT_EQ(pgmenu.errors(), "Insert query failed: "s + kCanceled);
  EXPECT_NE(pgmenu.output().find("a              \n\nafter          \n"), std::string::npos)
      << pgmenu.output();
  EXPECT_EQ(cancelsLogged(), cancels + 1);
}

// The name a service gives is looked up by pgmenu, and libpq tries each address found under
// that name: one that refuses (::1 where localhost has it, and the server listens on
// 127.0.0.1 only) is passed over.
TEST_F(Wait, AServiceThatNamesItsServerByAHostNameConnects) {
  const std::string services = server.directory() + "/services-" + app;
  writeFile(services, "[shop]\nhost=localhost\nport=" + server.port() + "\n", false);
  env.erase("PGHOSTADDR");
  env.erase("PGPORT");
  env["PGSERVICEFILE"] = services;
  env["PGSERVICE"] = "shop";
  const Outcome outcome = run("1\n2 SELECT 'named' AS a\n7\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "");
  EXPECT_NE(outcome.out.find("\nConnection successful\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("a              \n\nnamed          \n"), std::string::npos);
}

// A service names its server by a host name whose lookup gets no answer: pgmenu is
// connecting, where a stop ends it by its signal, and it does so at once.
TEST_F(Wait, AStopWhileAHostNameIsLookedUpEndsPgmenuAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of the test's own needs root";
  SilentNameServer name_server;
  ASSERT_TRUE(name_server.bound());
  // pgmenu runs in a mount namespace of its own, where this file is /etc/resolv.conf.
  const std::string resolv_conf = server.directory() + "/resolv-" + app;
  writeFile(resolv_conf,
            "nameserver " + name_server.address() + "\noptions timeout:30 attempts:1\n", false);
  const std::string services = server.directory() + "/services-" + app;
  writeFile(services, "[shop]\nhost=pgmenu-server.example\nport=" + server.port() + "\n", false);
  env.erase("PGHOSTADDR");
  env.erase("PGPORT");
  env["PGSERVICEFILE"] = services;
  env["PGSERVICE"] = "shop";
  const std::vector<std::string> command =
      inOwnMounts({{resolv_conf, "/etc/resolv.conf"}}, pgmenuCommand());
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    ChildProcess pgmenu(command, env, false);
    ASSERT_TRUE(pgmenu.waitForOutput(kMenu)) << pgmenu.errors();
    pgmenu.write("1\n");
    EXPECT_FALSE(pgmenu.endsWithin(500)) << "the lookup waits for its answer";
    pgmenu.sendSignal(signal_number);
    EXPECT_TRUE(pgmenu.endsWithin(2000));
    EXPECT_EQ(pgmenu.finish(), 128 + signal_number) << pgmenu.errors();
    EXPECT_EQ(pgmenu.output(), kMenu);
  }
}

}  // namespace
