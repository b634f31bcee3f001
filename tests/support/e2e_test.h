#ifndef PGMENU_TESTS_SUPPORT_E2E_TEST_H_
#define PGMENU_TESTS_SUPPORT_E2E_TEST_H_

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

#endif  // PGMENU_TESTS_SUPPORT_E2E_TEST_H_
