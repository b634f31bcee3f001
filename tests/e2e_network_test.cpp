// pgmenu as devices reach their servers: through PgBouncer in transaction pooling mode,
// and with lists of addresses for failover.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/e2e_test.h"
#include "support/fake_server.h"
#include "support/own_mounts.h"
#include "support/pgbouncer.h"

namespace {

using std::string_literals::operator""s;

// A port of 127.0.0.1 that never answers: it listens, but its queue of connections waiting
// to be accepted is full and nobody accepts, so the system drops every new connection's
// first packet and the client waits for an answer that never comes.
class SilentPort {
 public:
  SilentPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 0), 0);
    EXPECT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = std::to_string(ntohs(address.sin_port));
    // The queue holds one connection: this one fills it.
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  ~SilentPort() {
    close(filler_);
    close(listener_);
  }
  const std::string& port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  std::string port_;
};

class Network : public EndToEndTest {
 protected:
  // Points pgmenu at the servers on the ports `ports` of 127.0.0.1, in order, each with a
  // connect_timeout of `seconds`: by address (PGHOSTADDR), or `by_name`, through a service
  // whose host list names each localhost.
  void useList(const std::vector<std::string>& ports, int seconds, bool by_name) {
    std::string hosts;
    std::string addresses;
    std::string port_list;
    for (const std::string& port : ports) {
      const char* comma = port_list.empty() ? "" : ",";
      hosts += comma + "localhost"s;
      addresses += comma + "127.0.0.1"s;
      port_list += comma + port;
    }
    env["PGCONNECT_TIMEOUT"] = std::to_string(seconds);
    if (!by_name) {
      env["PGHOSTADDR"] = addresses;
      env["PGPORT"] = port_list;
      return;
    }
    const std::string file = server.directory() + "/services-" + app;
    writeFile(file, "[list]\nhost=" + hosts + "\nport=" + port_list + "\n", false);
    env.erase("PGHOSTADDR");
    env.erase("PGPORT");
    env["PGSERVICEFILE"] = file;
    env["PGSERVICE"] = "list";
  }

  // The text libpq gives for an address of the list that timed out.
  static std::string timedOut(const std::string& port, bool by_name) {
    return "connection to server at "s + (by_name ? "\"localhost\" (127.0.0.1)" : "\"127.0.0.1\"") +
           ", port " + port + " failed: timeout expired\n";
  }

  // Whether a wall-clock upper bound means anything: not under a slow launcher (valgrind).
  static bool timed() {
    const char* launcher = std::getenv("PGMENU_LAUNCHER");
    return launcher == nullptr || *launcher == '\0';
  }
};

using Seconds = std::chrono::duration<double>;

// The two sessions can only both make progress if the pooled connection is given up after each
// transaction, since neither pgmenu disconnects until the end.
TEST_F(Network, TwoSessionsThroughOneServerConnectionOfPgBouncer) {
  server.execute("DROP TABLE IF EXISTS pooled; CREATE TABLE pooled (who text, n int)");
  const PgBouncer bouncer(server, 1);
  env["PGPORT"] = bouncer.port();
  ChildProcess a(pgmenuCommand(), env, false);
  ChildProcess b(pgmenuCommand(), env, false);
  const std::string connected = kMenu + "\nConnection successful\n"s + kMenu;
  a.write("1\n");
  b.write("1\n");
  ASSERT_TRUE(a.waitForOutput(connected)) << a.output() << a.errors() << bouncer.log();
  ASSERT_TRUE(b.waitForOutput(connected)) << b.output() << b.errors() << bouncer.log();

  // Each round, both sessions insert and list at once; the single server connection serves
  // them a transaction at a time.
  const int rounds = 20;
  for (int n = 1; n <= rounds; ++n) {
    SCOPED_TRACE("round " + std::to_string(n));
    // Both sessions get their input before either answer is awaited, so that their statements
    // compete for the connection.
    for (auto [session, who] : {std::pair{&a, "a"}, std::pair{&b, "b"}}) {
      session->write("3 INSERT INTO pooled VALUES ('"s + who + "', " + std::to_string(n) +
                     ")\n2 SELECT count(*) AS rows, sum(n) AS total FROM pooled WHERE who = '" +
                     who + "'\n");
    }
    // Each session has inserted 1 to n by now, so in round 3 it must list 3 rows with a total of 1
    // + 2 + 3 = 6.
    const std::string total = std::to_string(n * (n + 1) / 2);
    std::string rows = std::to_string(n);
    // A listed value is padded with spaces to 15 characters, as the column names in the heading
    // are.
    rows.resize(15, ' ');
    std::string sum = total;
    sum.resize(15, ' ');
    // The count and the total change every round, so the text of an earlier round cannot pass for
    // this one.
    std::string listing = "INSERT query successful\n"s + kMenu;
    listing += "\nEnter the SELECT query: rows           total          \n\n";
    listing += rows;
    listing += sum;
    listing += "\n";
    listing += kMenu;
    for (ChildProcess* session : {&a, &b}) {
      ASSERT_TRUE(session->waitForOutput(listing)) << session->output() << session->errors();
    }
  }
  a.write("7\n");
  b.write("7\n");
  EXPECT_EQ(a.finish(), 1);
  EXPECT_EQ(b.finish(), 1);
  EXPECT_EQ(a.errors(), "");
  EXPECT_EQ(b.errors(), "");
  // A lost insert would lower both counts; one that ran twice would raise only the first. With 20
  // rounds the answer must be "40 40".
  EXPECT_EQ(server.queryValue("SELECT count(*) || ' ' || count(DISTINCT (who, n)) FROM pooled"),
            std::to_string(2 * rounds) + " " + std::to_string(2 * rounds))
      << "every insert landed once";
}

TEST_F(Network, AnAddressListReachesTheServerThatAnswers) {
  server.execute("DROP TABLE IF EXISTS reached; CREATE TABLE reached (id int)");
  // libpq pairs the two lists by position and tries them in order: the first address goes with the
  // free port, the second with the server's.
  env["PGHOSTADDR"] = "127.0.0.1,127.0.0.1";
  env["PGPORT"] = freePort() + "," + server.port();
  EXPECT_EQ(run("1\n3 INSERT INTO reached VALUES (1)\n7\n"),
            (Outcome{kMenu + "\nConnection successful\n"s + kMenu +
                         "\nEnter the INSERT query: INSERT query successful\n" + kMenu,
                     "", 1}));
  EXPECT_EQ(server.queryValue("SELECT count(*) FROM reached"), "1");
}

TEST_F(Network, ReadWriteSessionsSkipAReadOnlyServer) {
  server.execute("DROP TABLE IF EXISTS writable; CREATE TABLE writable (id int)");
  const auto read_only = std::make_unique<TestServer>("default_transaction_read_only = on\n");
  // Sessions here are read-only by default, so creating the table takes a transaction that says
  // READ WRITE. With the table on both servers, a refused insert cannot be due to a missing table.
  read_only->execute("BEGIN READ WRITE; CREATE TABLE writable (id int); COMMIT");
  env["PGHOSTADDR"] = "127.0.0.1,127.0.0.1";
  env["PGPORT"] = read_only->port() + "," + server.port();
  const std::string insert = "3 INSERT INTO writable VALUES (1)\n";
  const std::string head =
      kMenu + "\nConnection successful\n"s + kMenu + "\nEnter the INSERT query: ";

  const Outcome first = run("1\n" + insert + "7\n");
  EXPECT_EQ(first.out, head + kMenu) << "without a target, the first server is taken";
  EXPECT_NE(first.err.find("read-only transaction"), std::string::npos) << first.err;

  // With this setting libpq passes over a server whose sessions are read-only by default and goes
  // on to the next address.
  env["PGTARGETSESSIONATTRS"] = "read-write";
  EXPECT_EQ(run("1\n" + insert + "7\n"),
            (Outcome{head + "INSERT query successful\n" + kMenu, "", 1}));
  // The two runs typed the same insert; only the second one's row exists, and on the writable
  // server.
  EXPECT_EQ(server.queryValue("SELECT count(*) FROM writable"), "1");
  EXPECT_EQ(read_only->queryValue("SELECT count(*) FROM writable"), "0");
}

// A first address that never answers no longer takes the
// whole time-out of the list: after its own, the next address is tried and reached.
TEST_F(Network, EachAddressOfAListHasItsOwnTimeOut) {
  const SilentPort silent;
  for (const bool by_name : {false, true}) {
    SCOPED_TRACE(by_name ? "by host name" : "by address");
    useList({silent.port(), server.port()}, 3, by_name);
    const std::string query = "SELECT current_setting('port') AS port, 'via " +
                              std::string(by_name ? "name" : "address") + "' AS way";
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = run("1\n2\n" + query + "\n7\n");
    const Seconds took = std::chrono::steady_clock::now() - start;
    std::string row = server.port();
    row.resize(15, ' ');
    row += by_name ? "via name       " : "via address    ";
    EXPECT_EQ(outcome, (Outcome{kMenu + "\nConnection successful\n"s + kMenu +
                                    "\nEnter the SELECT query: port           way            \n\n" +
                                    row + "\n" + kMenu,
                                "", 1}));
    EXPECT_GE(took.count(), 2.9) << "the first address had its whole time-out";
    if (timed()) {
      EXPECT_LT(took.count(), 20.0);
    }
    const std::vector<std::string> statements = sent();
    EXPECT_NE(
        std::find(statements.begin(), statements.end(), "DECLARE myportal CURSOR FOR " + query),
        statements.end())
        << "the live second server ran the session's listing";
  }
}

TEST_F(Network, AListOfSilentAddressesFailsWithEachReasonAfterEachTimeOut) {
  const SilentPort first;
  const SilentPort second;
  for (const bool by_name : {false, true}) {
    SCOPED_TRACE(by_name ? "by host name" : "by address");
    useList({first.port(), second.port()}, 2, by_name);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = run("1\n\n");
    const Seconds took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome,
              (Outcome{kMenu + "\nPress enter to exit.\n"s,
                       "Connection to database failed: " + timedOut(first.port(), by_name) +
                           timedOut(second.port(), by_name),
                       0}));
    EXPECT_GE(took.count(), 3.9) << "each address had its own time-out";
    if (timed()) {
      EXPECT_LT(took.count(), 30.0);
    }
  }
}

// A stop is heard while the walk waits at its second address, as at the first.
TEST_F(Network, SigtermDuringAWalkedListEndsPgmenu) {
  const SilentPort first;
  const SilentPort second;
  useList({first.port(), second.port()}, 3, false);
  ChildProcess pgmenu(pgmenuCommand(), env, false);
  pgmenu.write("1\n");
  ASSERT_TRUE(pgmenu.waitForOutput(kMenu));
  EXPECT_FALSE(pgmenu.endsWithin(4000)) << "the second address is being tried";
  pgmenu.sendSignal(SIGTERM);
  EXPECT_TRUE(pgmenu.endsWithin(2000));
  EXPECT_EQ(pgmenu.finish(), 128 + SIGTERM);
  EXPECT_EQ(pgmenu.output(), kMenu);
  EXPECT_EQ(pgmenu.errors(), "");
}

// target_session_attrs over a list walked by pgmenu (a connect_timeout is set): a standby
// (a server in recovery) and the primary, in either order.
TEST_F(Network, SessionAttributesChooseOverAWalkedList) {
  auto standby = std::make_unique<TestServer>();
  standby->stop();
  writeFile(standby->directory() + "/data/standby.signal", "", false);
  standby->start();
  ASSERT_EQ(standby->queryValue("SELECT pg_is_in_recovery()"), "t");
  const std::string primary = server.port();
  const std::string replica = standby->port();
  struct Case {
    const char* attrs;
    std::vector<std::string> ports;
    const char* reached;  // "t" for the standby, "f" for the primary; null for none
  };
  const Case cases[] = {
      {"any", {replica, primary}, "t"},
      {"read-write", {replica, primary}, "f"},
      {"primary", {replica, primary}, "f"},
      {"read-only", {primary, replica}, "t"},
      {"standby", {primary, replica}, "t"},
      {"prefer-standby", {primary, replica}, "t"},
      // No standby in the list: the second pass takes the first server.
      {"prefer-standby", {primary, primary}, "f"},
      {"standby", {primary, primary}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs + " over "s + c.ports[0] + "," + c.ports[1]);
    useList(c.ports, 5, false);
    env["PGTARGETSESSIONATTRS"] = c.attrs;
    const Outcome outcome = run("1\n2\nSELECT pg_is_in_recovery() AS standby\n7\n");
    if (c.reached != nullptr) {
      EXPECT_EQ(outcome, (Outcome{kMenu + "\nConnection successful\n"s + kMenu +
                                      "\nEnter the SELECT query: standby        \n\n" + c.reached +
                                      "              \n" + kMenu,
                                  "", 1}));
      continue;
    }
    EXPECT_EQ(outcome.status, 0);
    const std::string failed = "Connection to database failed: ";
    ASSERT_EQ(outcome.err.rfind(failed, 0), 0u) << outcome.err;
    // libpq's reason for each address, in order, on a line of its own.
    const std::string each = "connection to server at \"127.0.0.1\", port " + primary + " failed: ";
    const std::size_t second = outcome.err.find(each, failed.size() + each.size());
    EXPECT_EQ(outcome.err.find(each), failed.size()) << outcome.err;
    EXPECT_NE(second, std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err[second - 1], '\n') << outcome.err;
  }
}

// An empty entry of the list is filled by libpq's default, a local socket, and tried in
// its place.
TEST_F(Network, AnEmptyEntryOfAWalkedListTakesLibpqsDefault) {
  if (std::getenv("PGMENU_E2E_CRLF") != nullptr) {
    GTEST_SKIP() << "a Windows libpq's default is localhost over TCP, not a local socket";
  }
  const SilentPort silent;
  useList({silent.port(), server.port()}, 2, false);
  env["PGHOSTADDR"] = "127.0.0.1,";
  const Outcome outcome = run("1\n\n");
  EXPECT_EQ(outcome.status, 0);
  const std::string head = "Connection to database failed: " + timedOut(silent.port(), false);
  ASSERT_EQ(outcome.err.rfind(head, 0), 0u) << outcome.err;
  // The server's socket is in its own directory, not libpq's default one.
  const std::string socket = "connection to server on socket \"";
  EXPECT_EQ(outcome.err.find(socket), head.size()) << outcome.err;
  EXPECT_NE(outcome.err.find("/.s.PGSQL." + server.port() + "\" failed: "), std::string::npos)
      << outcome.err;
}

// load_balance_hosts=random (libpq 16 and newer) over a walked list: both servers are
// reached. (All of 16 connects reaching one server would happen once in 30,000 runs.)
TEST_F(Network, LoadBalancingShufflesAWalkedList) {
  env["PGLOADBALANCEHOSTS"] = "no such value";
  const Outcome probe = run("1\n\n");
  if (probe.err.find("load_balance_hosts") == std::string::npos) {
    GTEST_SKIP() << "pgmenu's libpq has no load_balance_hosts: " << probe.err;
  }
  const auto other = std::make_unique<TestServer>();
  useList({server.port(), other->port()}, 5, false);
  env["PGLOADBALANCEHOSTS"] = "random";
  std::string reached;
  for (int i = 0; i < 16; ++i) {
    const Outcome outcome = run("1\n2\nSELECT current_setting('port') AS port\n7\n");
    ASSERT_EQ(outcome.status, 1) << outcome.err;
    const std::string port = outcome.out.find(server.port() + " ") != std::string::npos ? "a" : "b";
    reached += port;
  }
  EXPECT_NE(reached.find('a'), std::string::npos) << reached;
  EXPECT_NE(reached.find('b'), std::string::npos) << reached;
}

// The text libpq gives for a server's refusal at 127.0.0.1, port `port`, at the usual
// verbosity.
std::string refusedAt(const std::string& port, const std::string& message) {
  return "connection to server at \"127.0.0.1\", port " + port + " failed: FATAL:  " + message +
         "\n";
}

// A server in recovery that takes no connections (hot_standby off): every login is
// refused with 57P03.
std::unique_ptr<TestServer> startingUpServer() {
  auto standby = std::make_unique<TestServer>("hot_standby = off\n");
  standby->stop();
  writeFile(standby->directory() + "/data/standby.signal", "", false);
  if (geteuid() == 0) {
    runCommand({"chown", "postgres", standby->directory() + "/data/standby.signal"}, "/dev/null");
  }
  standby->start();
  return standby;
}

// A first address that refuses, then a live second one (a fake server that asks for a
// cleartext password and takes any): the walk goes on, or ends, where libpq's own walk (no
// connect_timeout) does, with and without a time-out, with the same reasons; after a
// refusal the second address is never tried and never sees the password.
TEST_F(Network, ARefusedLoginEndsTheWalkAsLibpqsOwnWalkDoes) {
  const auto full =
      std::make_unique<TestServer>("max_connections = 3\nsuperuser_reserved_connections = 0\n");
  std::vector<PgConn> held;
  for (int i = 0; i < 3; ++i) {
    held.emplace_back(PQconnectdb(("hostaddr=127.0.0.1 dbname=postgres user=postgres port=" +
                                   full->port() + " password='" + TestServer::kPassword + "'")
                                      .c_str()));
    ASSERT_EQ(PQstatus(held.back().get()), CONNECTION_OK) << PQerrorMessage(held.back().get());
  }
  const auto starting = startingUpServer();
  const FakeServer live("", "UTF8", "", true);
  const struct {
    const char* label;
    std::string port;
    EnvMap settings;
    std::string reason;  // Empty where the walk goes on.
  } cases[] = {
      {"a wrong password (28P01)",
       server.port(),
       {{"PGPASSWORD", "not the password"}},
       refusedAt(server.port(), "password authentication failed for user \"postgres\"")},
      {"a missing database (3D000)",
       server.port(),
       {{"PGDATABASE", "nosuch"}},
       refusedAt(server.port(), "database \"nosuch\" does not exist")},
      {"too many connections (53300)",
       full->port(),
       {},
       refusedAt(full->port(), "sorry, too many clients already")},
      {"a server starting up (57P03)", starting->port(), {}, ""},
      {"a closed port", freePort(), {}, ""},
  };
  for (const auto& c : cases) {
    std::string reasons[2];
    for (const char* seconds : {"", "5"}) {
      SCOPED_TRACE(c.label + (*seconds != '\0' ? " with connect_timeout="s + seconds : ""s));
      EnvMap settings = env;
      settings["PGHOSTADDR"] = "127.0.0.1,127.0.0.1";
      settings["PGPORT"] = c.port + "," + live.port();
      settings["PGCONNECT_TIMEOUT"] = seconds;
      for (const auto& [name, value] : c.settings) settings[name] = value;
      const int passwords = live.passwords();
      const Outcome outcome = runPgmenu("1\n\n7\n", settings);
      if (c.reason.empty()) {
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_NE(outcome.out.find("\nConnection successful\n"), std::string::npos);
        EXPECT_EQ(live.passwords(), passwords + 1) << "the second address took the login";
        continue;
      }
      EXPECT_EQ(outcome, (Outcome{kMenu + "\nPress enter to exit.\n"s,
                                  "Connection to database failed: " + c.reason, 0}));
      // The fake server counts on a thread of its own.
      // cppcheck-suppress knownConditionTrueFalse
      EXPECT_EQ(live.passwords(), passwords) << "the second address was tried";
      reasons[*seconds != '\0' ? 1 : 0] = outcome.err;
    }
    EXPECT_EQ(reasons[0], reasons[1]) << c.label;
  }
}

// A later statement's failure, and a notice sent during the handshake, on a connection
// that the walk made: both in the usual form, without code or LOCATION line.
TEST_F(Network, AWalkedConnectionShowsItsTextsInTheUsualForm) {
  useList({freePort(), server.port()}, 5, false);
  const Outcome statement = run("1\n6 ALTER TABLE nosuch_walked ADD x int\n7\n");
  EXPECT_EQ(statement.err,
            "Alter query failed: ERROR:  relation \"nosuch_walked\" does not exist\n");
  EXPECT_EQ(statement.status, 1);

  const FakeServer fake("from the handshake", "UTF8");
  useList({freePort(), fake.port()}, 5, false);
  EXPECT_EQ(run("1\n7\n"), (Outcome{kMenu + "\nConnection successful\n"s + kMenu,
                                    "WARNING:  from the handshake\n", 1}));
}

// A server of the test's own with TLS, with a certificate for the name "pgmenu-tls" that
// is its own root, in `folder`.
std::unique_ptr<TestServer> tlsServer(const std::string& folder) {
  runCommand({"mkdir", "-p", folder}, "/dev/null");
  const std::string log = folder + "/openssl.log";
  EXPECT_EQ(runCommand({"openssl", "req", "-new", "-x509", "-days", "2", "-nodes", "-subj",
                        "/CN=pgmenu-tls", "-keyout", folder + "/server.key", "-out",
                        folder + "/server.crt"},
                       log),
            0)
      << readFile(log);
  runCommand({"chmod", "600", folder + "/server.key"}, "/dev/null");
  if (geteuid() == 0) runCommand({"chown", "-R", "postgres", folder}, "/dev/null");
  return std::make_unique<TestServer>("ssl = on\nssl_cert_file = '" + folder +
                                      "/server.crt'\nssl_key_file = '" + folder + "/server.key'\n");
}

// Where libpq refuses what a TLS server answered (a certificate for another name), the
// walk ends as libpq's own does, though the second address would match. With
// sslmode=prefer, libpq retries a refused login without TLS: the one attempt's two
// refusals are both shown, plainly.
TEST_F(Network, ATlsServersRefusalsEndTheWalkAndAreShownPlainly) {
  const std::string folder = server.directory() + "/tls-" + app;
  const auto tls = tlsServer(folder);
  const std::string root = folder + "/server.crt";
  const std::string mismatch =
      "connection to server at \"127.0.0.1\", port " + tls->port() +
      " failed: server certificate for \"pgmenu-tls\" does not match host name \"wrong.example\"\n";
  const std::string refusal =
      refusedAt(tls->port(), "password authentication failed for user \"postgres\"");
  const struct {
    const char* label;
    EnvMap settings;
    std::string reason;
  } cases[] = {
      {"a certificate for another name",
       {{"PGSSLMODE", "verify-full"},
        {"PGSSLROOTCERT", root},
        {"PGHOST", "wrong.example,pgmenu-tls"}},
       mismatch},
      {"sslmode=prefer and a wrong password",
       {{"PGSSLMODE", "prefer"}, {"PGPASSWORD", "not the password"}},
       refusal + refusal},
  };
  for (const auto& c : cases) {
    for (const char* seconds : {"", "5"}) {
      SCOPED_TRACE(c.label + (*seconds != '\0' ? " with connect_timeout="s + seconds : ""s));
      EnvMap settings = env;
      settings["PGHOSTADDR"] = "127.0.0.1,127.0.0.1";
      settings["PGPORT"] = tls->port() + "," + tls->port();
      settings["PGCONNECT_TIMEOUT"] = seconds;
      for (const auto& [name, value] : c.settings) settings[name] = value;
      EXPECT_EQ(runPgmenu("1\n\n7\n", settings),
                (Outcome{kMenu + "\nPress enter to exit.\n"s,
                         "Connection to database failed: " + c.reason, 0}));
    }
  }
  // The second address is right: with the certificate's name first, the walk connects.
  env["PGHOSTADDR"] = "127.0.0.1";
  env["PGPORT"] = tls->port();
  env["PGSSLMODE"] = "verify-full";
  env["PGSSLROOTCERT"] = root;
  env["PGHOST"] = "pgmenu-tls";
  EXPECT_EQ(run("1\n7\n").status, 1);
}

// require_auth (libpq 16 and newer): a first server that asks for a cleartext password,
// which require_auth=scram-sha-256 does not allow, ends the walk before the live second
// one; the password never leaves.
TEST_F(Network, ARequireAuthRefusalEndsTheWalk) {
  env["PGREQUIREAUTH"] = "no such method";
  const Outcome probe = run("1\n\n");
  if (probe.err.find("require_auth") == std::string::npos) {
    GTEST_SKIP() << "pgmenu's libpq has no require_auth: " << probe.err;
  }
  const FakeServer asking("", "UTF8", "", true);
  env["PGREQUIREAUTH"] = "scram-sha-256";
  env["PGHOSTADDR"] = "127.0.0.1,127.0.0.1";
  env["PGPORT"] = asking.port() + "," + server.port();
  std::string reasons[2];
  for (const char* seconds : {"", "5"}) {
    SCOPED_TRACE(*seconds != '\0' ? "with connect_timeout="s + seconds : "without a time-out"s);
    env["PGCONNECT_TIMEOUT"] = seconds;
    const Outcome outcome = run("1\n\n7\n");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("authentication method requirement \"scram-sha-256\" failed"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.err.find(server.port()), std::string::npos) << outcome.err;
    reasons[*seconds != '\0' ? 1 : 0] = outcome.err;
  }
  EXPECT_EQ(reasons[0], reasons[1]);
  EXPECT_EQ(asking.passwords(), 0);
}

// Host names from a hosts file of the test's own, and a name server that never answers,
// seen by pgmenu alone (a mount namespace of its own; root only).
class NamedNetwork : public Network {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of the test's own needs root";
    ASSERT_TRUE(name_server.bound());
    writeFile(hosts, "127.0.0.1 localhost\n127.0.0.7 dead\n127.0.0.8 dead\n", false);
    writeFile(resolv_conf,
              "nameserver " + name_server.address() + "\noptions timeout:30 attempts:1\n", false);
  }
  // Runs pgmenu with `input`, its server list the service's `host` and `port`.
  Outcome runWithService(const std::string& host, const std::string& port, const char* seconds,
                         const std::string& input) {
    const std::string file = server.directory() + "/services-" + app;
    writeFile(file, "[named]\nhost=" + host + "\nport=" + port + "\n", false);
    EnvMap settings = env;
    settings.erase("PGHOSTADDR");
    settings.erase("PGPORT");
    settings["PGSERVICEFILE"] = file;
    settings["PGSERVICE"] = "named";
    settings["PGCONNECT_TIMEOUT"] = seconds;
    ChildProcess pgmenu(
        inOwnMounts({{hosts, "/etc/hosts"}, {resolv_conf, "/etc/resolv.conf"}}, pgmenuCommand()),
        settings, false);
    pgmenu.write(input);
    pgmenu.closeInput();
    const int status = pgmenu.finish();
    return Outcome{pgmenu.output(), pgmenu.errors(), status};
  }

  SilentNameServer name_server;
  const std::string hosts = server.directory() + "/hosts-" + app;
  const std::string resolv_conf = server.directory() + "/resolv-" + app;
};

// libpq's reason for a refused connection to the name `name` at `address`.
std::string refusedConnection(const std::string& name, const std::string& address,
                              const std::string& port) {
  return "connection to server at \"" + name + "\" (" + address + "), port " + port +
         " failed: Connection refused\n\tIs the server running on that host and accepting "
         "TCP/IP connections?\n";
}

// Each address of a host name is named with it in its reason, as libpq's own lookup names
// it, with and without a time-out; a lookup that gets no answer says so in its place.
TEST_F(NamedNetwork, EveryReasonNamesItsHost) {
  const std::string port = freePort();
  const std::string dead =
      refusedConnection("dead", "127.0.0.7", port) + refusedConnection("dead", "127.0.0.8", port);
  const std::string slow =
      "could not translate host name \"slow.example\" to address: no answer within the connect "
      "time-out (2 s)\n";
  const struct {
    const char* label;
    std::string host;
    const char* seconds;
    std::string reason;
  } cases[] = {
      {"a name of two refusing addresses", "dead", "", dead},
      {"the same, walked with a time-out", "dead", "2", dead},
      {"a silent name server", "slow.example", "2", slow},
      {"a silent name server in a list", "slow.example,dead", "2", slow + dead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(withoutWindowsErrorCodes(runWithService(c.host, port, c.seconds, "1\n\n")),
              (Outcome{kMenu + "\nPress enter to exit.\n"s,
                       "Connection to database failed: " + c.reason, 0}));
  }
}

// PGHOSTADDR of empty entries only is no address: nothing is tried, though libpq would
// take PGHOST's socket for each.
TEST_F(Network, AnAddressListOfEmptyEntriesIsNoAddress) {
  env["PGHOST"] = server.directory();
  for (const char* addresses : {",", ",,"}) {
    SCOPED_TRACE(addresses);
    env["PGHOSTADDR"] = addresses;
    env["PGPORT"] = server.port();
    EXPECT_EQ(run("1\n\n"), (Outcome{kMenu + "\nPress enter to exit.\n"s,
                                     "Connection to database failed: no server address "
                                     "configured; set PGHOSTADDR\n",
                                     0}));
  }
  EXPECT_EQ(connectionCount("0"), "0");
}

}  // namespace
