// pgmenu when its server goes away during a session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/e2e_test.h"

namespace {

using std::string_literals::operator""s;

class ServerLoss : public EndToEndTest {
 protected:
  static int countMenus(const std::string& text) {
    int count = 0;
    for (std::size_t at = text.find(kMenu); at != std::string::npos;
         at = text.find(kMenu, at + 1)) {
      ++count;
    }
    return count;
  }
  // Waits until the menu has been printed `nth` times.
  static bool waitUntil(ChildProcess& process, int nth) {
    while (countMenus(process.output()) < nth) {
      const std::size_t last = process.output().rfind(kMenu);
      const std::size_t from = last == std::string::npos ? 0 : last + 1;
      if (!process.waitForOutput(kMenu, from)) return false;
    }
    return true;
  }
};

TEST_F(ServerLoss, StatementsFailUntilTheNextConnect) {
  ChildProcess process(pgmenuCommand(), env, false);
  process.write("1\n");
  ASSERT_TRUE(waitUntil(process, 2)) << process.output();
  server.stop();

  process.write("3\nINSERT INTO t VALUES (1)\n");
  ASSERT_TRUE(waitUntil(process, 3)) << process.output();
  const std::string lost = process.errors();
  EXPECT_EQ(lost.rfind("Insert query failed: ", 0), 0u) << lost;
  EXPECT_GT(lost.size(), std::string("Insert query failed: ").size() + 1) << lost;
  EXPECT_EQ(lost.back(), '\n') << lost;

  process.write("2\nSELECT 1\n");
  ASSERT_TRUE(waitUntil(process, 4)) << process.output();
  const std::string after = process.errors().substr(lost.size());
  EXPECT_EQ(after.rfind("BEGIN command failed: ", 0), 0u) << after;
  EXPECT_EQ(after.back(), '\n') << after;

  server.start();
  process.write("1\n2\nSELECT 'back' AS again\n7\n");
  EXPECT_EQ(process.finish(), 1);
  EXPECT_EQ(process.errors(), lost + after);
  const std::string menu = kMenu;
  EXPECT_EQ(process.output(),
            menu + "\nConnection successful\n" + menu + "\nEnter the INSERT query: " + menu +
                "\nEnter the SELECT query: " + menu + "\nConnection successful\n" + menu +
                "\nEnter the SELECT query: again          \n\nback           \n" + menu);
}

TEST_F(ServerLoss, ConnectionLostInTheMiddleOfAListing) {
  ChildProcess process(pgmenuCommand(), env, false);
  process.write("1\n");
  ASSERT_TRUE(waitUntil(process, 2)) << process.output();
  // Far more than the pipes and sockets between the server and this test hold: with this
  // test not reading, pgmenu and then the server stop in the middle of the transfer.
  process.write("2\nSELECT i FROM generate_series(1, 5000000) i\n");
  std::string active;
  for (int i = 0; i < 600 && active != "1"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    active = server.queryValue("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" +
                               app + "' AND wait_event = 'ClientWrite'");
  }
  ASSERT_EQ(active, "1") << "the server never waited for pgmenu";
  server.execute(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
      "application_name = '" +
      app + "'");
  ASSERT_TRUE(waitUntil(process, 3)) << process.errors();
  process.write("7\n");
  EXPECT_EQ(process.finish(), 1);

  const std::string start = kMenu + "\nConnection successful\n"s + kMenu +
                            "\nEnter the SELECT query: i              \n\n";
  const std::string& out = process.output();
  ASSERT_EQ(out.rfind(start, 0), 0u);
  const std::string rows =
      out.substr(start.size(), out.size() - start.size() - std::string(kMenu).size());
  EXPECT_GT(rows.size(), 0u) << "what was received is printed";
  EXPECT_LT(rows.size(), 5000000u * 16) << "the listing was cut";
  EXPECT_EQ(rows.back(), '\n') << "only whole rows are printed";
  EXPECT_EQ(rows.substr(0, 32), "1              \n2              \n");
  EXPECT_EQ(process.errors().rfind("FETCH ALL failed: ", 0), 0u) << process.errors();
}

}  // namespace
