// A listing stopped over a slow line (a link of the tests' own at 1 MB/s), with Ctrl-C
// once its rows flow. The server's session then waits on pgmenu to take its rows, and does
// not act on a cancel meanwhile: in the listing's own transaction pgmenu closes the
// connection and opens it again; inside the person's transaction it reads the rest unshown
// and says so, and a further Ctrl-C closes the connection. Each listing would outlast the
// tests' wait many times over were it read to its end.
#include <gtest/gtest.h>

#include <string>

#include "support/stop_texts.h"
#include "support/tcp_forwarder.h"
#include "support/terminal_process.h"
#include "support/terminal_test.h"

namespace {

using std::string_literals::operator""s;

constexpr char kCtrlC[] = "\x03";
constexpr long kBytesPerSecond = 1000L * 1000L;
// About 120 MB of rows: two minutes of the line.
constexpr char kLongListing[] = "2 SELECT i, repeat('x', 50) FROM generate_series(1, 2000000) i\n";
constexpr char kRowsFlow[] = "\n1000           x";

class SlowLine : public TerminalTest {
 protected:
  SlowLine() { env["PGPORT"] = forwarder.port(); }
  void TearDown() override {
    server.execute(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + app +
        "'");
  }

  TcpForwarder forwarder{server.port(), TcpForwarder::Options{0, "", kBytesPerSecond}};
};

TEST_F(SlowLine, CtrlCInTheListingsOwnTransactionOpensTheConnectionAgainAndTheNextListingWorks) {
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type(kLongListing);
  answer(terminal, kRowsFlow, "");
  terminal.type(kCtrlC);
  answer(terminal, kStoppedRolledBack + std::string(kReopened) + menuPrompt(),
         "2 SELECT 'after' AS a\n");
  answer(terminal, "a              \n\nafter          \n", "");
  EXPECT_TRUE(connectionCount("1") == "1") << "the stopped listing's connection is gone";
  answer(terminal, menuPrompt(), "7\n");
  EXPECT_EQ(terminal.finish(), 1);
}

// The terminal echoes the keys, Ctrl-C as "^C": the line that says the transaction was
// rolled back starts a line of its own after it.
TEST_F(SlowLine, InsideBeginTheRestIsSkippedAndAFurtherCtrlCClosesTheConnection) {
  TerminalProcess terminal(pgmenuCommand(), env, true, true);
  connect(terminal);
  terminal.type("3 BEGIN\n");
  answer(terminal, "INSERT query successful\n", "");
  answer(terminal, menuPrompt(), kLongListing);
  answer(terminal, kRowsFlow, "");
  terminal.type(kCtrlC);
  answer(terminal, kSkippingRest, "");
  ASSERT_TRUE(terminal.stillRunningAfter(2000));
  EXPECT_EQ(connectionCount("1"), "1") << "the rest is still being read";
  terminal.type(kCtrlC);
  answer(terminal, "^C\n"s + kRolledBack + menuPrompt(), "");
  EXPECT_EQ(connectionCount("0"), "0");
  ASSERT_TRUE(terminal.stillRunningAfter(300)) << "the program goes on, unconnected";
  terminal.type("7\n");
  EXPECT_EQ(terminal.finish(), 1);
}

}  // namespace
