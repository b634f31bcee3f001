#include "support/test_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "db/owners.h"

#if !defined(PGMENU_PG_BINDIR) || !defined(PGMENU_THROWAWAY_SERVER)
#error "the build gives PGMENU_PG_BINDIR and PGMENU_THROWAWAY_SERVER"
#endif

std::string freePort() {
  // scripts/throwaway-server picks it, as it does for the scripts: below the range of ports
  // for outgoing connections, where no client's end of a connection can hold it.
  char pattern[] = "/tmp/pgmenu-port-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) throw std::runtime_error(std::string("no free port: ") + std::strerror(errno));
  close(fd);
  const int status = runCommand({PGMENU_THROWAWAY_SERVER, "port"}, pattern);
  std::string port = readFile(pattern);
  unlink(pattern);
  while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
  if (status != 0 || port.empty() || port.find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error("no free port: " + port);
  }
  return port;
}

// A file that cannot be opened reads as an empty string, just as an empty file does.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text, bool append) {
  std::ofstream out(path, append ? std::ios::app : std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

TestServer::TestServer(const std::string& extra_conf) {
  // scripts/matrix points this at another server version's binaries.
  const char* bindir = std::getenv("PGMENU_PG_BINDIR");
  bindir_ = bindir != nullptr && *bindir != '\0' ? bindir : PGMENU_PG_BINDIR;

  char pattern[] = "/tmp/pgmenu-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  log_ = dir_ + "/server.log";

  // The watchdog waits for the end of this pipe, which comes when this process ends.
  int fds[2];
  // Without O_CLOEXEC, programs run from here would inherit the write end, and a server that
  // outlived this process would keep the pipe from ending.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The child works on its own copy of the members, so bindir_ and dir_ must be set before the
  // fork. port_ is still empty, but stopping needs only the directory. If a later step of the
  // constructor throws, no destructor runs and the watchdog cleans up when the process ends.
  watchdog_ = fork();
  if (watchdog_ == 0) {
    setsid();  // An interrupt at the terminal must not stop the clean-up.
    // The watchdog's own copy of the write end would otherwise keep its read from ever returning.
    close(fds[1]);
    char byte;
    while (read(fds[0], &byte, 1) < 0 && errno == EINTR) {
    }
    runCommand(command({"stop", dir_, "immediate"}), "/dev/null");
    runCommand({"rm", "-rf", dir_}, "/dev/null");
    // Leaves without running the exit handlers or flushing the stdio buffers copied from the test
    // process.
    _exit(0);
  }
  close(fds[0]);
  watchdog_pipe_ = fds[1];

  writeFile(dir_ + "/password", std::string(kPassword) + "\n", false);
  std::vector<std::string> init = {"init", dir_};
  if (!extra_conf.empty()) init.push_back(extra_conf);
  if (runCommand(command(init), dir_ + "/init.log") != 0) {
    throw std::runtime_error("the server's cluster was not made: " + readFile(dir_ + "/init.log"));
  }
  start();
}

std::vector<std::string> TestServer::command(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"env", "PGMENU_PG_BINDIR=" + bindir_, PGMENU_THROWAWAY_SERVER};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

TestServer::~TestServer() {
  stop();
  // Closing the pipe wakes the watchdog, and the wait lasts until it has removed the directory.
  // Waiting first would block forever.
  close(watchdog_pipe_);
  waitpid(watchdog_, nullptr, 0);
}

void TestServer::start() {
  if (running_) return;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The same port again after a stop, so that clients find the server where it was.
    if (port_.empty() || attempt > 0) port_ = freePort();
    const int status = runCommand(command({"start", dir_, port_}), dir_ + "/pg_ctl.log");
    if (status == 0) {
      running_ = true;
      return;
    }
  }
  throw std::runtime_error("the server did not start: " + readFile(dir_ + "/pg_ctl.log"));
}

void TestServer::stop(const std::string& mode) {
  if (!running_) return;
  runCommand(command({"stop", dir_, mode}), dir_ + "/pg_ctl.log");
  running_ = false;
}

EnvMap TestServer::clientEnvironment(const std::string& app) const {
  EnvMap env = childEnvironment({{"PGHOSTADDR", "127.0.0.1"},
                                 {"PGPORT", port_},
                                 {"PGUSER", kUser},
                                 {"PGPASSWORD", kPassword},
                                 {"PGAPPNAME", app},
                                 {"PGPASSFILE", dir_ + "/no-password-file"}});
  // Another libpq for pgmenu only, never for the server or for this test's own connections.
  if (const char* libdir = std::getenv("PGMENU_CLIENT_LIBDIR"); libdir != nullptr && *libdir) {
    env["LD_LIBRARY_PATH"] = libdir;
  }
  return env;
}

std::string TestServer::adminConninfo() const {
  // The password and the options contain spaces, hence the quotes.
  return "hostaddr=127.0.0.1 port=" + port_ + " dbname=postgres user=" + kUser +
         " application_name=pgmenu_admin options='-c client_min_messages=warning' password='" +
         kPassword + "'";
}

void TestServer::execute(const std::string& sql) const { queryValue(sql); }

std::string TestServer::errorOf(const std::string& sql) const {
  const PgConn conn(PQconnectdb(adminConninfo().c_str()));
  const PgResult result(PQexec(conn.get(), sql.c_str()));
  // Empty when the statement succeeded. The text is copied before the connection is closed.
  return PQerrorMessage(conn.get());
}

std::string TestServer::queryValue(const std::string& sql) const {
  const PgConn conn(PQconnectdb(adminConninfo().c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    ADD_FAILURE() << "admin connection failed: " << PQerrorMessage(conn.get());
    return {};
  }
  const PgResult result(PQexec(conn.get(), sql.c_str()));
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    ADD_FAILURE() << sql << ": " << PQerrorMessage(conn.get());
    return {};
  }
  // A command, or a query without rows, gives an empty string; a null value gives "<null>".
  if (status != PGRES_TUPLES_OK || PQntuples(result.get()) == 0) return {};
  if (PQgetisnull(result.get(), 0, 0)) return "<null>";
  return PQgetvalue(result.get(), 0, 0);
}

std::vector<std::string> TestServer::statementsOf(const std::string& app) const {
  // A statement is logged when it has been parsed ("statement: ", the simple protocol) or
  // when it is executed ("execute <unnamed>: ", the extended protocol, which pipelines
  // use); one that fails before that is logged only with its error, as the STATEMENT line
  // that follows the error. A statement that fails later has both lines: the second one
  // is not counted again.
  const std::string markers[] = {app + "|LOG:  statement: ", app + "|LOG:  execute <unnamed>: "};
  const std::string failed = app + "|STATEMENT:  ";
  std::vector<std::string> statements;
  bool after_logged = false;
  std::istringstream log(readFile(log_));
  for (std::string line; std::getline(log, line);) {
    const std::string* logged = nullptr;
    for (const std::string& marker : markers) {
      if (line.rfind(marker, 0) == 0) logged = &marker;
    }
    if (logged != nullptr) {
      statements.push_back(line.substr(logged->size()));
      after_logged = true;
    } else if (line.rfind(failed, 0) == 0) {
      const std::string text = line.substr(failed.size());
      // Example: "SELECT 1/0" is logged, then fails, so its STATEMENT line matches the last entry
      // and is skipped. If A is logged and B then fails to parse, the texts differ and B is added.
      if (!after_logged || statements.empty() || statements.back() != text) {
        statements.push_back(text);
      }
      // Cleared so that the same unparsable text sent twice counts twice.
      after_logged = false;
    }
  }
  return statements;
}

namespace {

TestServer* shared_server = nullptr;

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { shared_server = new TestServer(); }
  void TearDown() override {
    delete shared_server;
    shared_server = nullptr;
  }
};

}  // namespace

// Must be called before RUN_ALL_TESTS, which runs SetUp and TearDown around the tests.
void addTestServerEnvironment() {
  ::testing::AddGlobalTestEnvironment(new ServerEnvironment());  // gtest owns it.
}

TestServer& testServer() {
  if (shared_server == nullptr) {
    std::fprintf(stderr, "the test server did not start\n");
    std::abort();
  }
  return *shared_server;
}
