// pgmenu when its server goes away during a session.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "support/e2e_test.h"

namespace {

using ServerLoss = EndToEndTest;

TEST_F(ServerLoss, StatementsFailUntilTheNextConnect) {
  const std::string menu = kMenu;
  const std::string expected =
      menu + "\nConnection successful\n" + menu + "\nEnter the INSERT query: " + menu +
      "\nEnter the SELECT query: " + menu + "\nConnection successful\n" + menu +
      "\nEnter the SELECT query: again          \n\nback           \n" + menu;
  // A fast stop tells each session that it ends; an immediate one may not.
  for (const char* mode : {"fast", "immediate"}) {
    SCOPED_TRACE(mode);
    ChildProcess process(pgmenuCommand(), env, false);
    process.write("1\n");
    ASSERT_TRUE(waitForMenu(process, 2)) << process.output();
    server.stop(mode);

    process.write("3\nINSERT INTO t VALUES (1)\n");
    ASSERT_TRUE(waitForMenu(process, 3)) << process.output();
    const std::string lost = process.errors();
    const std::string failed = "Insert query failed: ";
    const std::size_t at = lost.find(failed);
    ASSERT_NE(at, std::string::npos) << lost;
    // Before the failure, at most the notice the server sent as it went.
    EXPECT_TRUE(at == 0 || lost.rfind("WARNING:  ", 0) == 0) << lost;
    EXPECT_GT(lost.size(), at + failed.size() + 1) << lost;
    EXPECT_EQ(lost.back(), '\n') << lost;

    process.write("2\nSELECT 1\n");
    ASSERT_TRUE(waitForMenu(process, 4)) << process.output();
    const std::string after = process.errors().substr(lost.size());
    EXPECT_EQ(after.rfind("BEGIN command failed: ", 0), 0u) << after;
    EXPECT_EQ(after.back(), '\n') << after;

    server.start();
    process.write("1\n2\nSELECT 'back' AS again\n7\n");
    EXPECT_EQ(process.finish(), 1);
    EXPECT_EQ(process.errors(), lost + after);
    EXPECT_EQ(process.output(), expected);
  }
}

TEST_F(ServerLoss, ConnectionLostInTheMiddleOfAListing) {
  ChildProcess process(pgmenuCommand(), env, false);
  process.write("1\n");
  ASSERT_TRUE(waitForMenu(process, 2)) << process.output();
  // Far more than the pipes and sockets between the server and this test hold: with this
  // test not reading, pgmenu and then the server stop in the middle of the transfer.
  process.write("2\nSELECT i FROM generate_series(1, 5000000) i\n");
  ASSERT_TRUE(serverWaitsForPgmenu()) << "the server never waited for pgmenu";
  server.execute(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
      "application_name = '" +
      app + "'");
  ASSERT_TRUE(waitForMenu(process, 3)) << process.errors();
  const std::string listed = process.output();
  const std::string cut = process.errors();
  // The statements that follow meet the lost connection as such, whatever state the broken
  // listing left libpq in.
  process.write("3 INSERT INTO t VALUES (1)\n2 SELECT 1\n");
  ASSERT_TRUE(waitForMenu(process, 5)) << process.errors();
  process.write("7\n");
  EXPECT_EQ(process.finish(), 1);

  EXPECT_TRUE(isACutListingOfNumbers(listed, 5000000));
  EXPECT_EQ(cut.rfind("FETCH ALL failed: ", 0), 0u) << cut;
  EXPECT_EQ(process.errors().substr(cut.size()),
            "Insert query failed: no connection to the server\n"
            "BEGIN command failed: no connection to the server\n");
}

}  // namespace
