// pgmenu's query listing run end to end against a real server.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_test.h"
#include "support/tcp_forwarder.h"

namespace {

using std::string_literals::operator""s;
using Statements = std::vector<std::string>;

// These 28 characters go in front of the typed query. In a statement of at most 255 characters
// they leave 227 for the query, the limit tested further down.
constexpr char kPrefix[] = "DECLARE myportal CURSOR FOR ";

// Each test types a whole session into pgmenu and compares an Outcome of standard output, standard
// error and exit status, then what sent() reports against the expected statements. The input 1
// connects, 2 lists and 7 leaves; the expected status is 1 even when nothing failed.
class Listing : public EndToEndTest {
 protected:
  // Connects, lists `query` (typed as given), and exits.
  Outcome list(const std::string& typed) { return runPgmenu("1\n2" + typed + "\n7\n", env); }
  // What a successful run of list() prints around `table`.
  static std::string around(const std::string& table) {
    // The menu appears three times: at the start, after connecting and after the listing. The
    // table follows the prompt directly, because typed input is not part of the captured output.
    return kMenu + "\nConnection successful\n"s + kMenu + "\nEnter the SELECT query: " + table +
           kMenu;
  }
  static Statements listingOf(const std::string& query) {
    // The cursor lives inside a transaction, so BEGIN has to come first and END last.
    return {"BEGIN", kPrefix + query, "FETCH ALL in myportal", "CLOSE myportal", "END"};
  }
};

// Each value is padded to 15 columns and nothing separates the columns, so a longer one runs into
// its neighbour: the 28-character column name touches the next name. A NULL prints as 15 blanks,
// just like an empty string. The tab counts as one column: "tab", the tab and "here" make 8,
// followed by 7 blanks.
TEST_F(Listing, PrintsFifteenCharacterColumnsWithNothingCut) {
  server.execute(
      "DROP TABLE IF EXISTS fixture;"
      "CREATE TABLE fixture (id int, a_column_name_longer_than_15 text, exactly_15_char text,"
      " last text)");
  server.execute(
      "INSERT INTO fixture VALUES"
      " (1, NULL, '', 'x'),"
      " (2, 'tab\there', 'fifteen chars!!', NULL),"
      " (3, 'a value longer than fifteen', 'short', 'last ')");
  const std::string query = "SELECT * FROM fixture ORDER BY id";
  const std::string table =
      "id             a_column_name_longer_than_15exactly_15_charlast           \n"
      "\n"
      "1                                            x              \n"
      "2              tab\there       fifteen chars!!               \n"
      "3              a value longer than fifteenshort          last           \n";
  EXPECT_EQ(list("\n" + query), (Outcome{around(table), "", 1}));
  EXPECT_EQ(sent(), listingOf(query));
}

// Column names are known even when no row arrives, so the header and the empty line below it are
// still printed.
TEST_F(Listing, QueryWithoutRowsPrintsTheHeaderAndAnEmptyLine) {
  const std::string query = "SELECT 1 AS one, 'b' AS two WHERE false";
  EXPECT_EQ(list("\n" + query), (Outcome{around("one            two            \n\n"), "", 1}));
  EXPECT_EQ(sent(), listingOf(query));
}

TEST_F(Listing, RowsOfNoColumnsAreEmptyLines) {
  // Five line ends: the header without names, the empty line below it, and one for each of the
  // three rows.
  EXPECT_EQ(list("\nSELECT FROM generate_series(1, 3)"), (Outcome{around("\n\n\n\n\n"), "", 1}));
}

TEST_F(Listing, HowTheQueryLineIsRead) {
  struct Case {
    const char* label;
    std::string typed;  // Everything after the 2.
    std::string sent;   // The query behind the prefix.
  };
  const Case cases[] = {
      {"on the selection's line", " SELECT 'v' AS c", "SELECT 'v' AS c"},
      {"after empty lines", "\n\n\n   \n\tSELECT 'v' AS c", "SELECT 'v' AS c"},
      {"leading blanks dropped, trailing sent", "\n   \t SELECT 'v' AS c  \t",
       "SELECT 'v' AS c  \t"},
      // One statement still, as a query typed in psql's habit ends.
      {"with a semicolon at the end", " SELECT 'v' AS c;", "SELECT 'v' AS c;"},
  };
  // Grows with each run, because sent() returns the statements of all runs in this test, not just
  // the latest.
  Statements expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(list(c.typed), (Outcome{around("c              \n\nv              \n"), "", 1}));
    const Statements listing = listingOf(c.sent);
    expected.insert(expected.end(), listing.begin(), listing.end());
  }
  EXPECT_EQ(sent(), expected);
}

// After a failed declaration sent() shows neither FETCH nor CLOSE, only BEGIN, the declaration and
// END. END on a failed transaction rolls it back.
TEST_F(Listing, DeclarationFailureIsFollowedByEnd) {
  server.execute(
      "DROP TABLE IF EXISTS declared; CREATE TABLE declared (id int);"
      "INSERT INTO declared VALUES (1)");
  const std::string insert = "INSERT INTO declared VALUES (2)";
  // For the first case the server supplies the expected error text, so the test does not repeat
  // its wording.
  const struct {
    const char* label;
    std::string typed;
    std::string reason;
  } cases[] = {
      {"a statement that is not a query", insert, server.errorOf(kPrefix + insert)},
      // The second statement would otherwise run outside the cursor, in the listing's
      // transaction.
      {"a query and a second statement", "SELECT 1; DELETE FROM declared",
       "ERROR:  cannot insert multiple commands into a prepared statement\n"},
  };
  Statements expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty reason would mean that the server accepted the statement, and the comparison below
    // would then expect the wrong thing.
    ASSERT_FALSE(c.reason.empty());
    EXPECT_EQ(list("\n" + c.typed), (Outcome{around(""), "DECLARE CURSOR failed: " + c.reason, 1}));
    expected.insert(expected.end(), {"BEGIN", kPrefix + c.typed, "END"});
    EXPECT_EQ(sent(), expected);
    // The table starts with the single row 1. An INSERT that ran would give "1,2", and a DELETE
    // that ran would leave no row to aggregate.
    EXPECT_EQ(server.queryValue("SELECT string_agg(id::text, ',') FROM declared"), "1")
        << "nothing of the text ran";
  }
}

// The listing's END is sent only once the fetch's end has reached pgmenu, so that a stop
// before it can never find its transaction committed: the rest go out together.
TEST_F(Listing, ItsStatementsButEndReachTheServerBeforeAnyAnswerReachesPgmenu) {
  // Each answer of the server is held for a second on its way: a listing that waited for
  // one answer before sending its next statement would show that answer in the record
  // between two of its statements.
  const std::string record = server.directory() + "/" + app + ".sent";
  const TcpForwarder forwarder(server.port(), 1000, record);
  env["PGPORT"] = forwarder.port();
  const std::string query = "SELECT 'one' AS flight";
  EXPECT_EQ(list(" " + query), (Outcome{around("flight         \n\none            \n"), "", 1}));
  const Statements listing = listingOf(query);
  EXPECT_EQ(sent(), listing);

  const std::string from_pgmenu = readFile(record);
  std::vector<std::size_t> at;
  for (const std::string& statement : listing) {
    // In a message of the extended protocol, each text ends with a zero byte.
    at.push_back(from_pgmenu.find(statement + '\0', at.empty() ? 0 : at.back()));
    ASSERT_NE(at.back(), std::string::npos) << statement << " missing or out of order";
  }
  const auto answers_between = [&](std::size_t from, std::size_t to) {
    return from_pgmenu.substr(at[from], at[to] - at[from]).find(TcpForwarder::kAnswerPassed) !=
           std::string::npos;
  };
  EXPECT_FALSE(answers_between(0, 3)) << "an answer reached pgmenu before CLOSE was sent";
  EXPECT_TRUE(answers_between(3, 4)) << "END was sent before the fetch's end had come";
}

TEST_F(Listing, FetchFailurePrintsNoRowsAndTheSessionGoesOn) {
  server.execute("DROP TABLE IF EXISTS after_fetch; CREATE TABLE after_fetch (id int)");
  // Division by zero on the third row.
  const std::string query = "SELECT i, 10 / (3 - i) AS q FROM generate_series(1, 5) i";
  const std::string reason = server.errorOf("SELECT 10 / 0");
  const std::string insert = "INSERT INTO after_fetch VALUES (1)";
  // The INSERT follows in the same session. It could not succeed if the failed listing had left
  // its transaction open, because the server refuses statements in an aborted one.
  const Outcome outcome = runPgmenu("1\n2\n" + query + "\n3\n" + insert + "\n7\n", env);
  EXPECT_EQ(outcome, (Outcome{kMenu + "\nConnection successful\n"s + kMenu +
                                  "\nEnter the SELECT query: " + kMenu +
                                  "\nEnter the INSERT query: INSERT query successful\n" + kMenu,
                              "FETCH ALL failed: " + reason, 1}));
  // Unlike after a failed declaration, CLOSE and END are both expected here, as in a complete
  // listing.
  Statements expected = listingOf(query);
  expected.push_back(insert);
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(server.queryValue("SELECT count(*) FROM after_fetch"), "1");
}

// The limit is tested from both sides. `head` has 8 characters and `tail` 6, so 213 fillers give a
// query of 227 that just fits and 214 give one of 228 that is refused.
TEST_F(Listing, LinesThatDoNotFitBehindThePrefixAreRefused) {
  const std::string head = "SELECT '";
  const std::string tail = "' AS v";
  const std::string fits = head + std::string(227 - head.size() - tail.size(), 'f') + tail;
  const std::string too_long = head + std::string(228 - head.size() - tail.size(), 'g') + tail;
  ASSERT_EQ(fits.size(), 227u);
  const std::string menu = kMenu;
  // Four listings in one session: one byte too long, far too long on the selection's own line, one
  // with a NUL, and one that fits. Each refused line must be consumed whole, or its rest would be
  // read as menu choices. The s suffix keeps the text behind the NUL in the input.
  const Outcome outcome = runPgmenu("1\n2\n" + too_long + "\n2 " + std::string(6000, 'h') +
                                        "\n2\nSELECT '\0'\n2\n"s + fits + "\n7\n"s,
                                    env);
  // With 213 characters the value is wider than its column, so it is expected without padding.
  const std::string value(227 - head.size() - tail.size(), 'f');
  EXPECT_EQ(outcome,
            (Outcome{menu + "\nConnection successful\n" + menu +
                         repeat("\nEnter the SELECT query: " + menu, 3) +
                         "\nEnter the SELECT query: v              \n\n" + value + "\n" + menu,
                     "DECLARE CURSOR failed: query longer than 227 bytes\n"
                     "DECLARE CURSOR failed: query longer than 227 bytes\n"
                     "DECLARE CURSOR failed: query contains a NUL byte\n",
                     1}));
  EXPECT_EQ(sent(), listingOf(fits)) << "nothing of a refused line is sent, not even BEGIN";
}

TEST_F(Listing, LongListingIsPrintedCompletely) {
  const int rows = 200000;
  const std::string query =
      "SELECT i, md5(i::text) AS hash, CASE WHEN i % 7 = 0 THEN NULL ELSE 'r' || i END AS r"
      " FROM generate_series(1, " +
      std::to_string(rows) + ") i";
  // The same rows, computed by the server, each already laid out as pgmenu must print it.
  const std::string expected_rows = server.queryValue(
      "SELECT string_agg(rpad(i::text, 15) || md5(i::text) || rpad(CASE WHEN i % 7 = 0 THEN ''"
      " ELSE 'r' || i END, 15) || E'\\n', '' ORDER BY i) FROM generate_series(1, " +
      std::to_string(rows) + ") i");
  // Guards against comparing with a short or empty answer. A full row takes 15 + 32 + 15 + 1 = 63
  // bytes, so 200000 rows come to 12600000.
  ASSERT_GT(expected_rows.size(), 9000000u);
  const Outcome outcome = list("\n" + query);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "");
  const std::string expected =
      around("i              hash           r              \n\n" + expected_rows);
  // Size and equality are checked apart, with EXPECT_TRUE for the text, so that a failure does not
  // print two strings of over twelve megabytes.
  EXPECT_EQ(outcome.out.size(), expected.size());
  EXPECT_TRUE(outcome.out == expected) << "the listing differs";
}

TEST_F(Listing, ColumnsAreCountedInTheColumnsATerminalGivesThem) {
  struct Case {
    const char* label;
    const char* value;  // SQL for the value.
    std::string line;   // The row as printed.
  };
  // The second column makes the padding visible: its x shows where the first column ended.
  const std::string x = "x              \n";
  // Padding follows display width, not bytes or characters. Three CJK characters fill 6 columns
  // and get 9 blanks; an e with a combining accent fills one, so that word gets 11. Seven wide
  // characters and an a make exactly 15 and get none, and eight make 16 and are printed whole.
  const Case cases[] = {
      {"ASCII", "'cafe'", "cafe           " + x},
      {"Latin accents, precomposed", "'caf\u00e9 cr\u00e8me'", "caf\u00e9 cr\u00e8me     " + x},
      {"combining accent", "'cafe\u0301'", "cafe\u0301           " + x},
      {"CJK, two columns each", "'\u65e5\u672c\u8a9e'", "\u65e5\u672c\u8a9e         " + x},
      {"fullwidth Latin", "'\uff21\uff22'", "\uff21\uff22           " + x},
      {"exactly 15 columns", "'\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5a'",
       "\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5a" + x},
      {"more than 15 columns", "'\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c'",
       "\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c" + x},
      {"empty", "''", "               " + x},
      {"null", "NULL", "               " + x},
  };
  std::string values;
  std::string table = "v              end            \n\n";
  std::string legend = "rows in order:";
  int n = 0;
  // Builds the inserted rows, the expected table and the legend in step. The cases share one
  // listing, so SCOPED_TRACE cannot name the failing one; the legend gives their order instead.
  for (const Case& c : cases) {
    legend += "\n  ";
    legend += c.label;
    // Yields "(1, 'cafe'), (2, ...". The number is there for ORDER BY, as a table promises no
    // order of its own.
    values += std::string(n == 0 ? "(" : ", (") + std::to_string(n + 1) + ", " + c.value + ")";
    ++n;
    table += c.line;
  }
  server.execute(
      "DROP TABLE IF EXISTS wide; CREATE TABLE wide (n int, v text);"
      "INSERT INTO wide VALUES " +
      values);
  const Outcome outcome = list(" SELECT v, 'x' AS end FROM wide ORDER BY n");
  EXPECT_EQ(outcome, (Outcome{around(table), "", 1})) << legend;
}

TEST_F(Listing, RowsArriveInTheModeTheLoadedLibpqOffers) {
  const char* probe = std::getenv("PGMENU_ROW_MODE_PROBE_LIB");
  if (probe == nullptr || *probe == '\0') {
    GTEST_SKIP() << "no probe for this pgmenu: a sanitized build, or under valgrind";
  }
  const char* launcher = std::getenv("PGMENU_LAUNCHER");
  const char* client_libdir = std::getenv("PGMENU_CLIENT_LIBDIR");
  const char* expected_mode = std::getenv("PGMENU_EXPECT_ROW_MODE");
  // Single rows are expected unless the environment says "chunks"; another value of
  // PGMENU_EXPECT_ROW_MODE also ends up here.
  std::string expected = "single rows\n";
  if (expected_mode != nullptr && std::string(expected_mode) == "chunks") {
    expected = "chunks of 16 rows\n";
  } else if (expected_mode == nullptr && client_libdir != nullptr && *client_libdir != '\0') {
    // With a client library directory given and no mode stated, the test stops instead of assuming
    // one. An empty directory counts as not given.
    FAIL() << "PGMENU_CLIENT_LIBDIR is set: say in PGMENU_EXPECT_ROW_MODE which mode it offers";
  }
  const std::string notes = server.directory() + "/" + app + ".probe";
  // Under qemu-user only the emulated program may preload the probe, not qemu itself.
  const bool emulated =
      launcher != nullptr && std::string(launcher).find("qemu") != std::string::npos;
  // LD_PRELOAD has the loader bring in the probe ahead of the program's other libraries.
  // QEMU_SET_ENV takes a whole NAME=value assignment, hence the different value in that case.
  env[emulated ? "QEMU_SET_ENV" : "LD_PRELOAD"] = emulated ? "LD_PRELOAD="s + probe : probe;
  env["PGMENU_ROW_MODE_PROBE"] = notes;
  // 100 is not a multiple of 16: six full chunks leave 4 rows, so a short last chunk is covered
  // too. The printed table must be the same in both modes.
  const Outcome outcome = list(" SELECT 'r' AS r FROM generate_series(1, 100)");
  EXPECT_EQ(outcome,
            (Outcome{around("r              \n\n" + repeat("r              \n", 100)), "", 1}));
  // Read only after pgmenu has ended. If the probe left no file, `seen` stays empty and the
  // comparison fails.
  std::ifstream in(notes);
  std::stringstream seen;
  seen << in.rdbuf();
  EXPECT_EQ(seen.str(), expected);
}

// Notices come out in order with the rows, on the one stream that holds both: one raised
// while a row is computed comes before that row, and one raised at the listing's END (by a
// deferred trigger) after the whole table, which pgmenu held unwritten when it came.
TEST_F(Listing, NoticesComeOutInOrderWithTheRows) {
  server.execute(
      "CREATE OR REPLACE FUNCTION noted(i int) RETURNS int LANGUAGE plpgsql AS "
      "$$BEGIN IF i % 7 = 0 THEN RAISE NOTICE 'row %', i; END IF; RETURN i; END$$;"
      "DROP TABLE IF EXISTS noted_rows; CREATE TABLE noted_rows (i int);"
      "CREATE OR REPLACE FUNCTION note_commit() RETURNS trigger LANGUAGE plpgsql AS "
      "$$BEGIN RAISE NOTICE 'at commit'; RETURN NULL; END$$;"
      "CREATE CONSTRAINT TRIGGER at_commit AFTER INSERT ON noted_rows DEFERRABLE INITIALLY "
      "DEFERRED FOR EACH ROW EXECUTE FUNCTION note_commit();"
      "CREATE OR REPLACE FUNCTION ins_noted(i int) RETURNS int LANGUAGE sql AS "
      "'INSERT INTO noted_rows SELECT i WHERE i = 1 RETURNING i'");
  ChildProcess pgmenu(pgmenuCommand(), env, true);
  pgmenu.write("1\n2 SELECT noted(i) AS n, ins_noted(i) AS m FROM generate_series(1, 100) i\n7\n");
  EXPECT_EQ(pgmenu.finish(), 1);
  const std::string& output = pgmenu.output();
  const auto row = [&output](int i) {
    std::string line = std::to_string(i);
    line.resize(15, ' ');
    return output.find("\n" + line);
  };
  ASSERT_NE(row(100), std::string::npos) << output;
  for (int i = 7; i <= 100; i += 7) {
    SCOPED_TRACE("the notice of row " + std::to_string(i));
    const std::size_t notice = output.find("NOTICE:  row " + std::to_string(i) + "\n");
    ASSERT_NE(notice, std::string::npos) << output;
    EXPECT_LT(notice, row(i)) << output;
  }
  const std::size_t at_commit = output.find("NOTICE:  at commit\n");
  ASSERT_NE(at_commit, std::string::npos) << output;
  EXPECT_GT(at_commit, row(100)) << output;
}

// Answers that no listing's statement gives, put in by a forwarder of the tests' own in
// place of the answer to the FETCH (the tests' fake server speaks only the simple query
// protocol): the listing fails with a reason, the connection is closed, the menu comes
// back at once, and a stop is answered.
TEST_F(Listing, AnAnswerThatDoesNotFitThePipelineFailsAndClosesTheConnection) {
  const struct {
    const char* label;
    TcpForwarder::Answer answer;
    bool stopped;  // Else ended by choice 7, so that leak checkers see libpq's memory.
  } cases[] = {
      {"a COPY in place of the rows", TcpForwarder::Answer::kCopyForRows, true},
      {"a COPY in place of the rows, then 7", TcpForwarder::Answer::kCopyForRows, false},
      {"a stray ReadyForQuery before the rows", TcpForwarder::Answer::kStrayReadyForQuery, true},
      {"a stray ReadyForQuery, then 7", TcpForwarder::Answer::kStrayReadyForQuery, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TcpForwarder::Options options;
    options.answer = c.answer;
    const TcpForwarder forwarder(server.port(), options);
    env["PGPORT"] = forwarder.port();
    // The forwarder reads the server's messages as they are: no encryption.
    env["PGSSLMODE"] = "disable";
    env["PGGSSENCMODE"] = "disable";
    ChildProcess pgmenu(pgmenuCommand(), env, false);
    pgmenu.write("1\n2 SELECT 1 AS a\n");
    ASSERT_TRUE(waitForMenu(pgmenu, 3)) << pgmenu.errors();
    const std::string& errors = pgmenu.errors();
    const std::string failed = "FETCH ALL failed: ";
    ASSERT_EQ(errors.rfind(failed, 0), 0u) << errors;
    EXPECT_NE(errors[failed.size()], '\n') << "a reason is given: " << errors;
    EXPECT_NE(errors.find("The connection was closed.\n"), std::string::npos) << errors;
    EXPECT_EQ(connectionCount("0"), "0");
    if (c.stopped) {
      pgmenu.sendSignal(SIGTERM);
      EXPECT_EQ(pgmenu.finish(), 128 + SIGTERM);
    } else {
      pgmenu.write("7\n");
      EXPECT_EQ(pgmenu.finish(), 1);
    }
  }
}

}  // namespace
