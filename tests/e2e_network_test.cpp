// pgmenu as devices reach their servers: through PgBouncer in transaction pooling mode,
// and with lists of addresses for failover.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/e2e_test.h"
#include "support/pgbouncer.h"

namespace {

using std::string_literals::operator""s;

using Network = EndToEndTest;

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

}  // namespace
