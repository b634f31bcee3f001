#ifndef PGMENU_TESTS_SUPPORT_E2E_TEST_H_
#define PGMENU_TESTS_SUPPORT_E2E_TEST_H_

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "db/owners.h"
#include "support/pgmenu_run.h"
#include "support/test_server.h"

// The fixture of every end-to-end test: the shared server, and pgmenu's environment for
// it under an application name of the test's own, so that the test can tell its own
// statements and connections from everyone else's.
class EndToEndTest : public ::testing::Test {
 protected:
  TestServer& server = testServer();
  const std::string app = currentTestName();
  EnvMap env = server.clientEnvironment(app);

  Outcome run(const std::string& input) const { return runPgmenu(input, env); }
  // The statements this test's pgmenu sent, in order.
  std::vector<std::string> sent() const { return server.statementsOf(app); }
  // True once this test's pgmenu has exactly `count` backends that match `condition` on
  // pg_stat_activity; false when that does not happen within the test's time-out.
  bool backendsAre(const std::string& condition, const std::string& count = "1") const {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(testTimeoutSeconds());
    while (std::chrono::steady_clock::now() < deadline) {
      if (server.queryValue("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" +
                            app + "' AND " + condition) == count) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // How many connections this test's pgmenu holds on the server, once that count is
  // `expected` or five seconds have passed: the server needs a moment to see one go.
  std::string connectionCount(const std::string& expected) const {
    std::string count;
    for (int i = 0; i < 100; ++i) {
      count = server.queryValue("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" +
                                app + "'");
      if (count == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return count;
  }
  // Whether the server's session of this test's pgmenu is waiting for pgmenu to take what
  // it sends, once it is or after a minute.
  bool serverWaitsForPgmenu() const {
    std::string waiting;
    for (int i = 0; i < 600 && waiting != "1"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      waiting =
          server.queryValue("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" +
                            app + "' AND wait_event = 'ClientWrite'");
    }
    return waiting == "1";
  }
};

// A second session that holds the row of id 1 of table acct until it goes away.
class RowLock {
 public:
  explicit RowLock(const TestServer& server)
      : conn_(PQconnectdb(("hostaddr=127.0.0.1 port=" + server.port() +
                           " dbname=postgres user=postgres application_name=lock_holder "
                           "password='" +
                           TestServer::kPassword + "'")
                              .c_str())) {
    EXPECT_EQ(PQstatus(conn_.get()), CONNECTION_OK) << PQerrorMessage(conn_.get());
    const PgResult result(PQexec(conn_.get(), "BEGIN; SELECT * FROM acct WHERE id = 1 FOR UPDATE"));
    EXPECT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn_.get());
  }
  // Ends the second session's transaction without a change: the row is free.
  void release() { conn_.reset(); }

 private:
  PgConn conn_;
};

#endif  // PGMENU_TESTS_SUPPORT_E2E_TEST_H_
