// What pgmenu reports for the statements people type, checked against what the server
// really did: the final state of the table and the statements the server received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_test.h"

namespace {

using std::string_literals::operator""s;
using Statements = std::vector<std::string>;

// These three tables are indexed by the menu choice, 0 to 6. Choices 0 and 1 take no statement, so
// their entries are empty.
const char* const kPrompts[] = {"",
                                "",
                                "\nEnter the SELECT query: ",
                                "\nEnter the INSERT query: ",
                                "\nEnter the UPDATE query: ",
                                "\nEnter the DELETE query: ",
                                "\nEnter the ALTER query: "};
const char* const kSuccess[] = {"",
                                "",
                                "",
                                "INSERT query successful\n",
                                "UPDATE query successful\n",
                                "DELETE query successful\n",
                                "ALTER query successful\n"};
// The entry for choice 2 is empty because a listing fails under the name of the command that
// failed, such as "FETCH ALL failed: ", which the step spells out itself.
const char* const kFailure[] = {"",
                                "",
                                "",
                                "Insert query failed: ",
                                "Update query failed: ",
                                "Delete query failed: ",
                                "Alter query failed: "};

// Follows a prefix from kFailure and brings the line's newline with it, as every reason that isn't
// empty must.
constexpr char kRolledBack[] =
    "the transaction had failed and was rolled back; nothing of it was committed\n";

// One line typed at the menu (the choice and its statement) and what pgmenu must answer.
struct Step {
  // From 2 to 6: it is used as an index into the tables above without a check.
  int choice;
  std::string statement;
  std::string out;  // Printed after the prompt.
  // What the step adds to the error stream, which is compared apart from the output.
  std::string err;
};

Step done(int choice, const std::string& statement) {
  return {choice, statement, kSuccess[choice], ""};
}
// Nothing is added after the reason. An empty one leaves the prefix without a newline, and the
// next failure continues on the same line.
Step refused(int choice, const std::string& statement, const std::string& reason) {
  return {choice, statement, "", kFailure[choice] + reason};
}
// The table is the exact text: padded heading, blank line, padded rows. It may come together with
// an error, when rows were printed before the listing failed.
Step listed(const std::string& query, const std::string& table, const std::string& err = "") {
  return {2, query, table, err};
}

class Reports : public EndToEndTest {
 protected:
  // The key of child is checked only at commit, so add_orphan() succeeds when called, though
  // parent is empty, and the transaction fails at its end. The function outlives the dropped
  // tables, hence OR REPLACE.
  void SetUp() override {
    server.execute(
        "DROP TABLE IF EXISTS item, child, parent;"
        "CREATE TABLE item (id int PRIMARY KEY, name text);"
        "CREATE TABLE parent (id int PRIMARY KEY);"
        "CREATE TABLE child (parent_id int REFERENCES parent DEFERRABLE INITIALLY DEFERRED);"
        "CREATE OR REPLACE FUNCTION add_orphan() RETURNS int LANGUAGE sql AS"
        "  'INSERT INTO child VALUES (42) RETURNING parent_id'");
  }

  // Runs the steps in one session and checks everything printed and the exit status.
  void expectSession(const std::vector<Step>& steps) {
    // All input is handed over at once. The step done(3, "BEGIN") adds "3 BEGIN" to it, and to the
    // expected output the menu, the INSERT prompt and "INSERT query successful".
    std::string input = "1\n";
    std::string out = kMenu + "\nConnection successful\n"s;
    std::string err;
    for (const Step& step : steps) {
      input += std::to_string(step.choice) + " " + step.statement + "\n";
      out += kMenu + std::string(kPrompts[step.choice]) + step.out;
      err += step.err;
    }
    EXPECT_EQ(run(input + "7\n"), (Outcome{out + kMenu, err, 1}));
  }

  std::string count(const std::string& table) const {
    return server.queryValue("SELECT count(*) FROM " + table);
  }
};

// RETURNING makes the server answer with rows, as a query does, yet the statement has changed data
// and must count as done, even when it matches no row, as with id 99.
TEST_F(Reports, ADataModifyingStatementWithReturningIsDone) {
  std::vector<Step> steps = {
      done(3, "INSERT INTO item VALUES (1, 'a'), (2, 'b') RETURNING id"),
      done(4, "UPDATE item SET name = 'c' WHERE id = 1 RETURNING *"),
      done(5, "DELETE FROM item WHERE id = 2 RETURNING name"),
      done(5, "DELETE FROM item WHERE id = 99 RETURNING name"),
  };
  // MERGE accepts RETURNING from PostgreSQL 17 on, which reports itself as 170000 or more.
  const bool has_merge_returning =
      std::stoi(server.queryValue("SHOW server_version_num")) >= 170000;
  if (has_merge_returning) {
    steps.push_back(done(4,
                         "MERGE INTO item USING (VALUES (1)) v(id) ON item.id = v.id"
                         " WHEN MATCHED THEN UPDATE SET name = 'm' RETURNING item.id"));
  }
  expectSession(steps);
  // Row 1 goes from 'a' to 'c', and to 'm' if MERGE ran; row 2 is deleted.
  EXPECT_EQ(server.queryValue("SELECT string_agg(id || name, ',') FROM item"),
            has_merge_returning ? "1m" : "1c");
}

// The server runs these without an error, so there is no reason to print after the prefix. The
// last insert shows that the session is still usable after the unwanted rows.
TEST_F(Reports, AQueryAtACommandPromptStaysAFailure) {
  expectSession({
      refused(3, "SELECT * FROM item", ""),
      refused(5, "VALUES (1), (2)", ""),
      refused(6, "SELECT i FROM generate_series(1, 100000) i", ""),
      refused(4, "SHOW server_version_num", ""),
      done(3, "INSERT INTO item VALUES (9, 'after')"),
  });
  EXPECT_EQ(count("item"), "1");
}

// The server answers COMMIT or END in a failed transaction with a rollback and no error, so
// success cannot be told from the lack of an error. A ROLLBACK that was asked for is still a
// success.
TEST_F(Reports, ACommitThatTheServerRolledBackIsAFailure) {
  // Taking the message from the server itself keeps the test independent of its exact wording.
  const std::string missing = server.errorOf("INSERT INTO no_such_table VALUES (1)");
  expectSession({
      done(3, "BEGIN"),
      done(3, "INSERT INTO item VALUES (1, 'lost')"),
      refused(3, "INSERT INTO no_such_table VALUES (1)", missing),
      refused(3, "COMMIT", kRolledBack),
      done(3, "BEGIN"),
      refused(3, "INSERT INTO no_such_table VALUES (1)", missing),
      done(3, "ROLLBACK"),
      done(3, "BEGIN"),
      refused(3, "INSERT INTO no_such_table VALUES (1)", missing),
      refused(3, "END", kRolledBack),
      done(3, "INSERT INTO item VALUES (2, 'kept')"),
  });
  EXPECT_EQ(server.queryValue("SELECT string_agg(name, ',') FROM item"), "kept");
}

TEST_F(Reports, AFailingEndOfAListingIsReported) {
  const std::string reason = server.errorOf("BEGIN; SELECT add_orphan(); COMMIT");
  // Makes sure that the expected failure is the deferred key check and not, say, a missing
  // function.
  ASSERT_NE(reason.find("foreign key"), std::string::npos) << reason;
  expectSession({
      listed("SELECT add_orphan() AS a", "a              \n\n42             \n",
             "END command failed: " + reason),
  });
  EXPECT_EQ(count("child"), "0");
}

// Inside the person's transaction a listing must send no BEGIN or END of its own: an END would
// commit the row that the later ROLLBACK has to undo.
TEST_F(Reports, AListingLeavesThePersonsTransactionOpen) {
  // Serves both listings: the first insert is rolled back before the second one, so each sees one
  // row.
  const std::string table = "n              \n\n1              \n";
  // The listing below divides by i - 1, which is zero for the only row. This way the error comes
  // when the row is fetched; a constant 1 / 0 would already fail at DECLARE.
  const std::string division = server.errorOf("SELECT 1 / 0");
  expectSession({
      done(3, "BEGIN"),
      done(3, "INSERT INTO item VALUES (1, 'undone')"),
      listed("SELECT count(*) AS n FROM item", table),
      done(3, "ROLLBACK"),
      done(3, "BEGIN"),
      done(3, "INSERT INTO item VALUES (2, 'committed')"),
      listed("SELECT count(*) AS n FROM item", table),
      done(3, "COMMIT"),
      done(3, "BEGIN"),
      done(3, "INSERT INTO item VALUES (3, 'aborted by the listing')"),
      listed("SELECT 1 / (i - 1) AS q FROM generate_series(1, 1) i", "",
             "FETCH ALL failed: " + division),
      refused(3, "COMMIT", kRolledBack),
  });
  EXPECT_EQ(server.queryValue("SELECT string_agg(name, ',') FROM item"), "committed");
  const std::string declare = "DECLARE myportal CURSOR FOR SELECT count(*) AS n FROM item";
  // CLOSE is sent even after the failed FETCH, and the session's expected errors hold no second
  // message for it.
  EXPECT_EQ(sent(),
            (Statements{
                "BEGIN", "INSERT INTO item VALUES (1, 'undone')", declare, "FETCH ALL in myportal",
                "CLOSE myportal", "ROLLBACK", "BEGIN", "INSERT INTO item VALUES (2, 'committed')",
                declare, "FETCH ALL in myportal", "CLOSE myportal", "COMMIT", "BEGIN",
                "INSERT INTO item VALUES (3, 'aborted by the listing')",
                "DECLARE myportal CURSOR FOR SELECT 1 / (i - 1) AS q FROM generate_series(1, 1) i",
                "FETCH ALL in myportal", "CLOSE myportal", "COMMIT"}));
}

// Each COPY is followed by another statement, which works only if the connection has left copy
// mode. Inside BEGIN the insert after COPY also shows that the refusal did not abort the
// transaction.
TEST_F(Reports, CopyAtACommandPromptEndsAtOnce) {
  server.execute("INSERT INTO item VALUES (1, 'there')");
  const std::string from =
      "copying from the console is not done at this prompt; no rows were copied\n";
  const std::string to = "copying to the console is not done at this prompt; no rows were shown\n";
  expectSession({
      refused(3, "COPY item FROM STDIN", from),
      done(3, "INSERT INTO item VALUES (2, 'next')"),
      refused(3, "COPY item TO STDOUT", to),
      refused(3, "COPY (SELECT i, 'x' FROM generate_series(10, 100000) i) TO STDOUT", to),
      done(3, "BEGIN"),
      refused(3, "COPY item FROM STDIN", from),
      done(3, "INSERT INTO item VALUES (3, 'in the transaction')"),
      listed("SELECT count(*) AS n FROM item", "n              \n\n3              \n"),
      done(3, "COMMIT"),
  });
  // The rows are 'there', 'next' and 'in the transaction'; none came from a COPY.
  EXPECT_EQ(count("item"), "3");
}

}  // namespace
