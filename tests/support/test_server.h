#ifndef PGMENU_TESTS_SUPPORT_TEST_SERVER_H_
#define PGMENU_TESTS_SUPPORT_TEST_SERVER_H_

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "support/child_process.h"

// A throwaway PostgreSQL cluster in a fresh temporary directory, listening on 127.0.0.1
// only, on a free port, with every statement logged, made and run by
// scripts/throwaway-server (which the scripts use too, so that both have the same
// settings). When the tests run as root, the server runs as the postgres system user. A
// watchdog process stops the server and removes the directory when the test process ends,
// however it ends.
class TestServer {
 public:
  static constexpr const char* kUser = "postgres";
  static constexpr const char* kPassword = "pgmenu test password";

  // `extra_conf` is added to the server's configuration.
  explicit TestServer(const std::string& extra_conf = "");
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer();

  void start();
  // `mode` is pg_ctl's: "fast" ends the sessions with a message to each, "immediate" ends
  // the server at once, as a crash would.
  void stop(const std::string& mode = "fast");

  const std::string& port() const { return port_; }
  const std::string& directory() const { return dir_; }

  // The command line of scripts/throwaway-server with `args`, for this server's programs.
  std::vector<std::string> command(const std::vector<std::string>& args) const;

  // The variables that point pgmenu at this server, with `app` as the application name
  // under which its statements are logged. No password file is read.
  EnvMap clientEnvironment(const std::string& app) const;

  // Runs `sql` on an administrative connection; a failure fails the test.
  void execute(const std::string& sql) const;
  // The value of the first column of the first row of `sql`, or "<null>".
  std::string queryValue(const std::string& sql) const;

  // The error text libpq gives for `sql` on an administrative connection.
  std::string errorOf(const std::string& sql) const;

  // The statements received from connections named `app`, in order.
  std::vector<std::string> statementsOf(const std::string& app) const;

 private:
  std::string adminConninfo() const;

  std::string bindir_;
  std::string dir_;
  std::string log_;
  std::string port_;
  bool running_ = false;
  int watchdog_pipe_ = -1;
  pid_t watchdog_ = -1;
};

// A TCP port on 127.0.0.1 that nothing listens on, below the range of ports for outgoing
// connections: picked by scripts/throwaway-server, as the scripts pick theirs.
std::string freePort();
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text, bool append);

// Has the test program start one server before its first test and stop it after its last.
void addTestServerEnvironment();

// That server, shared by every test of the program.
TestServer& testServer();

#endif  // PGMENU_TESTS_SUPPORT_TEST_SERVER_H_
