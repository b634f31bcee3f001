// pgmenu run end to end against a real server: the menu, connecting, and the
// single-statement commands.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/owners.h"
#include "support/child_process.h"
#include "support/e2e_test.h"

namespace {

using std::string_literals::operator""s;

// libpq's text for a statement sent without any connection.
std::string missingConnectionText() { return PQerrorMessage(nullptr); }

// The reason libpq gives when connecting with `conninfo` fails.
std::string refusalText(const std::string& conninfo) {
  // PQconnectdb hands back a connection object even when connecting fails, and that object holds
  // the reason. The message is copied into the returned string before `conn` goes out of scope.
  const PgConn conn(PQconnectdb(conninfo.c_str()));
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so do
  // not compile in a function that returns a string.
  EXPECT_NE(PQstatus(conn.get()), CONNECTION_OK) << conninfo;
  return PQerrorMessage(conn.get());
}

using Session = EndToEndTest;

// An Outcome holds standard output, standard error and the exit status, in that order. Status 1 is
// the ordinary end, by choice 7 or by end of input.
TEST_F(Session, MenuSelectionsWithoutAServer) {
  struct Case {
    const char* label;
    std::string input;
    Outcome expected;
  };
  const std::string menu = kMenu;
  // Each refused line brings the menu again, so three of them before the 7 give four menus. Blank
  // lines are skipped without a new menu: "x", "abc 3" and the lone "+" are the three refusals in
  // their case. Cut to 32 bits, the big numbers would turn into valid choices: 4294967297 is 2^32
  // + 1 and would connect, and 4294967299 would become 3.
  const Case cases[] = {
      {"exit at once", "7\n", {menu, "", 1}},
      {"end of input at the menu", "", {menu, "", 1}},
      {"numbers outside 1 to 7", "0\n8\n-3\n7\n", {repeat(menu, 4), "", 1}},
      {"numbers that do not fit an int",
       "4294967297\n4294967299\n-4294967295\n7\n",
       {repeat(menu, 4), "", 1}},
      {"lines without a number", "x\nabc 3\n\n\n  \t+\n7\n", {repeat(menu, 4), "", 1}},
      {"leading white space and zeros", "\n\n  07\n", {menu, "", 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(run(c.input), c.expected);
  }
  // The parentheses around Outcome{...} are needed: the preprocessor does not treat braces as
  // grouping, so the commas inside would split the macro's arguments.
  EXPECT_EQ(runPgmenu("7\n", env, {"--help", "1", "-c", "x"}), (Outcome{menu, "", 1}))
      << "arguments change nothing";
}

TEST_F(Session, ConnectThenExit) {
  const std::string menu = kMenu;
  EXPECT_EQ(run("1\n7\n"), (Outcome{menu + "\nConnection successful\n" + menu, "", 1}));
  EXPECT_EQ(run("1\n"), (Outcome{menu + "\nConnection successful\n" + menu, "", 1}))
      << "end of input after connecting";
  EXPECT_EQ(connectionCount("0"), "0");
}

TEST_F(Session, ConnectingAgainClosesTheEarlierConnection) {
  // The program is kept running here instead of using run(), since the count below only means
  // something while pgmenu still holds its connection.
  ChildProcess process(pgmenuCommand(), env, false);
  process.write("1\n1\n1\n");
  // Three connects print three pairs of menu and success line, and the fourth menu shows that the
  // last connect is over. Counting before that menu could catch an earlier state.
  const std::string third = repeat(kMenu + "\nConnection successful\n"s, 3) + kMenu;
  ASSERT_TRUE(process.waitForOutput(third)) << process.output();
  EXPECT_EQ(connectionCount("1"), "1");
  process.write("7\n");
  EXPECT_EQ(process.finish(), 1);
  EXPECT_EQ(process.output(), third);
  EXPECT_EQ(process.errors(), "");
}

// What standard output shows for `lines` typed at the menu: choice 1 connecting, choice 3
// with its statement behind it succeeding or failing, choice 7.
std::string menuOutputFor(const std::vector<std::string>& lines) {
  // The first menu appears before any input is read; after that, each handled line adds its own
  // text and the next menu. For {"1", "7"} the result is menu, success line, menu, because the 7
  // prints nothing.
  std::string out = kMenu;
  for (const std::string& line : lines) {
    if (line == "1") out += "\nConnection successful\n"s + kMenu;
    // rfind with position 0 tests for a prefix only. A statement naming "nowhere" stands for one
    // that fails: its error goes to the other stream, so only the prompt and the menu are added
    // here.
    if (line.rfind("3 ", 0) == 0) {
      out += "\nEnter the INSERT query: "s +
             (line.find("nowhere") == std::string::npos ? "INSERT query successful\n" : "") + kMenu;
    }
  }
  return out;
}

TEST_F(Session, ClosingAConnectionWithAnOpenTransactionSaysItWasRolledBack) {
  const std::string rolled_back =
      "the open transaction was rolled back; nothing of it was committed\n";
  const std::string begun = "3 INSERT INTO kept VALUES (1)";
  const struct {
    const char* label;
    std::vector<std::string> lines;
    int signal_number;  // Sent once the lines have run; 0 for none.
    // Expected standard error. Whether it is empty also decides the row count checked at the end
    // of the loop.
    std::string err;
  } cases[] = {
      {"choice 1 replaces it", {"1", "3 BEGIN", begun, "1", "7"}, 0, rolled_back},
      {"choice 7", {"1", "3 BEGIN", begun, "7"}, 0, rolled_back},
      {"end of input", {"1", "3 BEGIN", begun}, 0, rolled_back},
      {"SIGTERM at the menu", {"1", "3 BEGIN", begun}, SIGTERM, rolled_back},
      {"SIGHUP at the menu", {"1", "3 BEGIN", begun}, SIGHUP, rolled_back},
      {"a failed transaction at choice 7",
       {"1", "3 BEGIN", "3 INSERT INTO nowhere VALUES (1)", "7"},
       0,
       "Insert query failed: ERROR:  relation \"nowhere\" does not exist\n"
       "LINE 1: INSERT INTO nowhere VALUES (1)\n"
       "                    ^\n" +
           rolled_back},
      {"a committed transaction", {"1", "3 BEGIN", begun, "3 COMMIT", "7"}, 0, ""},
  };
  // A Windows program gets no SIGTERM or SIGHUP to handle: under Wine they end it at once.
  const char* crlf = std::getenv("PGMENU_E2E_CRLF");
  const bool windows = crlf != nullptr && *crlf == '1';
  for (const auto& c : cases) {
    if (windows && c.signal_number != 0) continue;
    SCOPED_TRACE(c.label);
    // A fresh table for each case, so that the row committed by one case cannot be counted in
    // another.
    server.execute("DROP TABLE IF EXISTS kept; CREATE TABLE kept (n int)");
    ChildProcess pgmenu(pgmenuCommand(), env, false);
    std::string input;
    for (const std::string& line : c.lines) input += line + "\n";
    pgmenu.write(input);
    const std::string out = menuOutputFor(c.lines);
    if (c.signal_number != 0) {
      // The signal must find pgmenu at the menu with the transaction open. Sent earlier, it could
      // arrive before BEGIN or in the middle of a statement, which is a different case.
      ASSERT_TRUE(pgmenu.waitForOutput(out)) << pgmenu.output();
      pgmenu.sendSignal(c.signal_number);
    } else {
      // For the lines without a 7 this is the end of input that ends the program; where a 7 was
      // written, pgmenu ends by that choice.
      pgmenu.closeInput();
    }
    // An end by signal is reported as 128 plus its number, so SIGTERM (15) gives 143 and SIGHUP
    // (1) gives 129.
    EXPECT_EQ(pgmenu.finish(), c.signal_number != 0 ? 128 + c.signal_number : 1);
    EXPECT_EQ(pgmenu.output(), out);
    EXPECT_EQ(pgmenu.errors(), c.err);
    // Only the committed case expects no error text, and only there does the row survive. The
    // failed transaction also counts 0, as its one INSERT named another table.
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM kept"), c.err.empty() ? "1" : "0");
  }
}

TEST_F(Session, ThirtyConnectsInARowOnAServerOfTwentyConnections) {
  // A precondition of the test: thirty connects prove something only if the server allows fewer
  // than thirty at a time. Were the earlier connections kept open, a later one would be refused
  // and the output would differ.
  ASSERT_EQ(server.queryValue("SHOW max_connections"), "20");
  const std::string connected = kMenu + "\nConnection successful\n"s;
  EXPECT_EQ(run(repeat("1\n", 30) + "7\n"), (Outcome{repeat(connected, 30) + kMenu, "", 1}));
}

TEST_F(Session, RefusedConnectionReportsTheReasonAndWaitsForEnter) {
  // The role may log in but has no password, which gives the last case below its refusal. Dropping
  // it first lets the test run again on the same server.
  server.execute("DROP ROLE IF EXISTS refused_user; CREATE ROLE refused_user LOGIN");
  struct Case {
    const char* label;
    EnvMap overrides;
  };
  const Case cases[] = {
      {"closed port", {{"PGPORT", "1"}}},
      {"wrong password", {{"PGPASSWORD", "not the password"}}},
      {"missing database", {{"PGDATABASE", "no_such_database"}}},
      {"unknown user", {{"PGUSER", "no_such_user"}}},
      {"user without a password", {{"PGUSER", "refused_user"}}},
  };
  // A failed connect does not return to the menu: there is one menu, then the question, and the
  // program ends with status 0 instead of 1.
  const std::string expected_out = kMenu + "\nPress enter to exit.\n"s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A copy for each case, so that one case's overrides do not leak into the next.
    EnvMap settings = env;
    for (const auto& [name, value] : c.overrides) settings[name] = value;
    // The test makes the same failing connection itself to learn the expected reason. The values
    // are quoted because one password contains spaces, and count() is asked first because indexing
    // an absent PGDATABASE would insert an empty name.
    const std::string conninfo =
        "hostaddr=127.0.0.1 port=" + settings["PGPORT"] + " dbname='" +
        (settings.count("PGDATABASE") ? settings["PGDATABASE"] : "postgres") + "' user='" +
        settings["PGUSER"] + "' password='" + settings["PGPASSWORD"] + "'";
    const Outcome expected{expected_out, "Connection to database failed: " + refusalText(conninfo),
                           0};
    // The rest of the selection's line is dropped; the next line is the Enter; the 7
    // after it is never read as a selection.
    EXPECT_EQ(withoutWindowsErrorCodes(runPgmenu("1 more text on the line\n\n7\n", settings)),
              expected);
    EXPECT_EQ(withoutWindowsErrorCodes(runPgmenu("1\n", settings)), expected)
        << "end of input while waiting";
  }
}

TEST_F(Session, MissingServerAddressIsReportedWithoutConnecting) {
  // The element type is spelled out because "" and nullptr have no common type to deduce. The null
  // pointer stands for an unset variable.
  for (const char* value : std::initializer_list<const char*>{"", nullptr}) {
    SCOPED_TRACE(value == nullptr ? "unset" : "empty");
    EnvMap settings = env;
    if (value == nullptr) {
      settings.erase("PGHOSTADDR");
    } else {
      settings["PGHOSTADDR"] = value;
    }
    settings["PGHOST"] = server.directory();  // Where libpq would otherwise go.
    EXPECT_EQ(runPgmenu("1\n\n", settings),
              (Outcome{kMenu + "\nPress enter to exit.\n"s,
                       "Connection to database failed: no server address configured; set "
                       "PGHOSTADDR\n",
                       0}));
  }
  EXPECT_EQ(sent().size(), 0u);
}

TEST_F(Session, SettingsWithQuotesAndBackslashesReachTheServerUnchanged) {
  // The database goes before the role, since PostgreSQL refuses to drop a role that still owns a
  // database.
  server.execute("DROP DATABASE IF EXISTS \"d'b\\x\"");
  server.execute("DROP ROLE IF EXISTS \"o'k\\role\"");
  // In SQL the quote inside the password is doubled, while the environment below carries the bare
  // value: 'p''w\d "q"' here is p'w\d "q" there.
  server.execute("CREATE ROLE \"o'k\\role\" LOGIN PASSWORD 'p''w\\d \"q\"'");
  server.execute("CREATE DATABASE \"d'b\\x\" OWNER \"o'k\\role\"");
  env["PGUSER"] = "o'k\\role";
  env["PGPASSWORD"] = "p'w\\d \"q\"";
  env["PGDATABASE"] = "d'b\\x";
  const Outcome outcome = run("1\n2\nSELECT current_user AS u, current_database() AS d\n7\n");
  // Each column is padded to 15 characters: o'k\role has 8 and gets 7 spaces, d'b\x has 5 and gets
  // 10.
  EXPECT_EQ(outcome, (Outcome{kMenu + "\nConnection successful\n"s + kMenu +
                                  "\nEnter the SELECT query: "
                                  "u              d              \n\n"
                                  "o'k\\role       d'b\\x          \n" +
                                  kMenu,
                              "", 1}));
}

TEST_F(Session, PasswordFromThePasswordFile) {
  const std::string passfile = server.directory() + "/pgpass-" + app;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before pgmenu reads it. The star lets the entry match any database.
  std::ofstream(passfile) << "127.0.0.1:" << server.port()
                          << ":*:postgres:" << TestServer::kPassword << "\n";
  // On Unix, libpq ignores a password file that group or others can access.
  chmod(passfile.c_str(), 0600);
  // PGPASSWORD would take precedence over the file, and the test would then pass without the file
  // being read.
  env.erase("PGPASSWORD");
  env["PGPASSFILE"] = passfile;
  EXPECT_EQ(run("1\n7\n"), (Outcome{kMenu + "\nConnection successful\n"s + kMenu, "", 1}));
}

TEST_F(Session, EveryChoiceBeforeConnectingReportsTheMissingConnection) {
  const std::string missing = missingConnectionText();
  // With an empty reason the comparison below would pass even if pgmenu reported none.
  ASSERT_FALSE(missing.empty());
  const std::string menu = kMenu;
  // Each statement line is consumed although there is no connection; left unread, it would be
  // taken for a selection and add a menu. Choice 2 fails at BEGIN because only listings open a
  // transaction of their own.
  const Outcome outcome =
      run("2\nSELECT 1\n3\nINSERT INTO t VALUES (1)\n4\nUPDATE t SET a = 1\n"
          "5\nDELETE FROM t\n6\nALTER TABLE t ADD b int\n7\n");
  EXPECT_EQ(outcome,
            (Outcome{menu + "\nEnter the SELECT query: " + menu +
                         "\nEnter the INSERT query: " + menu + "\nEnter the UPDATE query: " + menu +
                         "\nEnter the DELETE query: " + menu + "\nEnter the ALTER query: " + menu,
                     "BEGIN command failed: " + missing + "Insert query failed: " + missing +
                         "Update query failed: " + missing + "Delete query failed: " + missing +
                         "Alter query failed: " + missing,
                     1}));
}

TEST_F(Session, CommandsRunAsTypedWithNoTransactionAround) {
  server.execute(
      "DROP TABLE IF EXISTS cmd_items; CREATE TABLE cmd_items (id int PRIMARY KEY, name text)");
  const std::vector<std::string> statements = {
      "INSERT INTO cmd_items VALUES (1, 'one'), (2, 'two')",
      "UPDATE cmd_items SET name = 'uno' WHERE id = 1",
      "DELETE FROM cmd_items WHERE id = 2",
      "ALTER TABLE cmd_items ADD COLUMN note text DEFAULT 'n'",
      // The choice only picks the texts: an INSERT at the Delete prompt runs as well.
      "INSERT INTO cmd_items VALUES (3, 'three')",
  };
  const std::string menu = kMenu;
  // The first four statements stand on the line after their choice, the last one on the choice's
  // own line; both forms must work.
  const Outcome outcome =
      run("1\n3\n" + statements[0] + "\n4\n" + statements[1] + "\n5\n" + statements[2] + "\n6\n" +
          statements[3] + "\n5 " + statements[4] + "\n7\n");
  EXPECT_EQ(outcome, (Outcome{menu + "\nConnection successful\n" + menu +
                                  "\nEnter the INSERT query: INSERT query successful\n" + menu +
                                  "\nEnter the UPDATE query: UPDATE query successful\n" + menu +
                                  "\nEnter the DELETE query: DELETE query successful\n" + menu +
                                  "\nEnter the ALTER query: ALTER query successful\n" + menu +
                                  "\nEnter the DELETE query: DELETE query successful\n" + menu,
                              "", 1}));
  // An exact comparison: a BEGIN or END put around a command would show up here as an extra
  // statement.
  EXPECT_EQ(sent(), statements);
  // Row 2 was deleted. Row 1 got its note when the column was added, and row 3 took the default on
  // being inserted afterwards, so both show n.
  EXPECT_EQ(server.queryValue("SELECT string_agg(id || ':' || name || ':' || note, ',' ORDER BY "
                              "id) FROM cmd_items"),
            "1:uno:n,3:three:n");
}

TEST_F(Session, CommandFailuresCarryTheServersReason) {
  server.execute("DROP TABLE IF EXISTS cmd_keys; CREATE TABLE cmd_keys (id int PRIMARY KEY)");
  server.execute("INSERT INTO cmd_keys VALUES (1)");
  struct Case {
    const char* label;
    std::string choice;
    std::string statement;
    std::string failure;
  };
  const Case cases[] = {
      {"syntax error", "3", "INSRT INTO cmd_keys VALUES (2)", "Insert query failed: "},
      {"missing table", "4", "UPDATE no_such_table SET a = 1", "Update query failed: "},
      {"broken constraint", "3", "INSERT INTO cmd_keys VALUES (1)", "Insert query failed: "},
      {"missing column", "6", "ALTER TABLE cmd_keys DROP COLUMN nope", "Alter query failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The expected reason comes from the server itself for the same statement. That works because
    // each of these statements fails and so leaves the table as it was for pgmenu's turn.
    const std::string reason = server.errorOf(c.statement);
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(run("1\n" + c.choice + "\n" + c.statement + "\n7\n").err, c.failure + reason);
  }
  // A query succeeds on the server but is no command: no error text, so no line end.
  const Outcome query = run("1\n5\nSELECT 1\n7\n");
  EXPECT_EQ(query.err, "Delete query failed: ");
  EXPECT_EQ(query.out,
            kMenu + "\nConnection successful\n"s + kMenu + "\nEnter the DELETE query: " + kMenu);
  EXPECT_EQ(server.queryValue("SELECT count(*) FROM cmd_keys"), "1");
}

TEST_F(Session, LinesThatDoNotFitAreRefusedAndNothingIsSent) {
  server.execute("DROP TABLE IF EXISTS cmd_long; CREATE TABLE cmd_long (v text)");
  const std::string head = "INSERT INTO cmd_long VALUES ('";
  const std::string tail = "')";
  // The head is 30 bytes and the tail 2, so 223 x's make exactly 255 bytes, the longest statement
  // accepted; 224 y's make 256, the shortest one refused.
  const std::string fits = head + std::string(255 - head.size() - tail.size(), 'x') + tail;
  const std::string too_long = head + std::string(256 - head.size() - tail.size(), 'y') + tail;
  ASSERT_EQ(fits.size(), 255u);
  const std::string huge = head + std::string(5000, 'z') + tail;
  // The s suffix keeps the length of the literal. Converted from a plain char pointer, the string
  // would end at the NUL and the case would test nothing.
  const std::string with_nul = "INSERT INTO cmd_long VALUES ('a\0b')"s;

  const std::string menu = kMenu;
  // The 7 behind the first long statement must be dropped with the rest of its line; read as a
  // selection, it would end the program there. The 5000 z's check the same for a line far over the
  // limit.
  const Outcome outcome = run("1\n4\n" + too_long + " 7\n3\n" + huge + "\n5\n" + with_nul + "\n6 " +
                              too_long + "\n3\n" + fits + "\n7\n");
  EXPECT_EQ(outcome,
            (Outcome{menu + "\nConnection successful\n" + menu +
                         "\nEnter the UPDATE query: " + menu + "\nEnter the INSERT query: " + menu +
                         "\nEnter the DELETE query: " + menu + "\nEnter the ALTER query: " + menu +
                         "\nEnter the INSERT query: INSERT query successful\n" + menu,
                     "Update query failed: statement longer than 255 bytes\n"
                     "Insert query failed: statement longer than 255 bytes\n"
                     "Delete query failed: statement contains a NUL byte\n"
                     "Alter query failed: statement longer than 255 bytes\n",
                     1}));
  EXPECT_EQ(sent(), std::vector<std::string>{fits});
  // 223 characters in total means that no shortened form of a refused statement was inserted
  // either.
  EXPECT_EQ(server.queryValue("SELECT length(string_agg(v, '')) FROM cmd_long"),
            std::to_string(255 - head.size() - tail.size()));
}

TEST_F(Session, EndOfInputAtAPromptSendsNothing) {
  // Blank text after the choice, and blank lines after it, do not count as a statement: the prompt
  // keeps waiting until the input ends.
  for (const char* input : {"1\n3\n", "1\n4   \n\n  \n", "1\n2\n"}) {
    SCOPED_TRACE(input);
    const Outcome outcome = run(input);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "");
  }
  // This holds for choice 2 as well: its BEGIN is not sent until there is a statement to list.
  EXPECT_EQ(sent().size(), 0u);
}

TEST_F(Session, OutputAndErrorsStayInOrderInOnePipe) {
  server.execute("DROP TABLE IF EXISTS cmd_order; CREATE TABLE cmd_order (id int PRIMARY KEY)");
  const std::string reason = server.errorOf("INSERT INTO no_such_table VALUES (1)");
  // The last argument merges standard error into the output pipe. pgmenu must therefore flush its
  // prompt before it writes an error, or the two would appear in the wrong order.
  ChildProcess process(pgmenuCommand(), env, true);
  process.write(
      "3\nINSERT INTO cmd_order VALUES (1)\n1\n3\nINSERT INTO no_such_table VALUES (1)\n"
      "6\nALTER TABLE IF EXISTS no_such_table ADD COLUMN x int\n"
      "2\nSELECT id FROM cmd_order\n7\n");
  EXPECT_EQ(process.finish(), 1);
  const std::string menu = kMenu;
  // The server's notice comes between the prompt and the success line, as it arrives while the
  // statement runs. The listing has a heading and no rows, because the first INSERT was typed
  // before connecting and never reached the table.
  EXPECT_EQ(process.output(),
            menu + "\nEnter the INSERT query: Insert query failed: " + missingConnectionText() +
                menu + "\nConnection successful\n" + menu +
                "\nEnter the INSERT query: Insert query failed: " + reason + menu +
                "\nEnter the ALTER query: "
                "NOTICE:  relation \"no_such_table\" does not exist, skipping\n"
                "ALTER query successful\n" +
                menu + "\nEnter the SELECT query: id             \n\n" + menu);
}

}  // namespace
