// pgmenu on a terminal, as a person uses it: the screen is up to date before every read,
// typed-ahead input is dropped where it must be, Ctrl-D and pastes of several lines; what
// the server sends is shown, not obeyed, and text is in the terminal's encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_test.h"
#include "support/terminal_process.h"

namespace {

using std::string_literals::operator""s;
using Statements = std::vector<std::string>;

constexpr char kCtrlD[] = "\x04";

class Terminal : public EndToEndTest {
 protected:
  // Connects and waits for the menu that follows; what is typed next answers that menu.
  void connect(TerminalProcess& terminal) {
    answer(terminal, kMenu, "1\n");
    answer(terminal, "\nConnection successful\n"s + kMenu, "");
  }
  // Types `line` once `screen` has come after what was answered before: what the person
  // sees before typing.
  void answer(TerminalProcess& terminal, const std::string& screen, const std::string& line) {
    ASSERT_TRUE(terminal.waitForOutput(screen, answered_)) << terminal.output();
    answered_ = terminal.output().find(screen, answered_) + screen.size();
    terminal.type(line);
  }

 private:
  std::size_t answered_ = 0;
};

TEST_F(Terminal, EveryPromptIsOnTheScreenBeforePgmenuWaits) {
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  const struct {
    const char* typed;
    const char* prompt;
  } prompts[] = {
      {"2\n", "\nEnter the SELECT query: "}, {"3\n", "\nEnter the INSERT query: "},
      {"4\n", "\nEnter the UPDATE query: "}, {"5\n", "\nEnter the DELETE query: "},
      {"6\n", "\nEnter the ALTER query: "},
  };
  // Nothing more is typed until the prompt shows, so a prompt left in a buffer fails here.
  for (const auto& p : prompts) {
    SCOPED_TRACE(p.prompt);
    terminal.type(p.typed);
    answer(terminal, p.prompt, kCtrlD);
    answer(terminal, kMenu, "");
  }
  terminal.type("7\n");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(), Statements{}) << "Ctrl-D at a prompt sends nothing";
}

TEST_F(Terminal, CtrlDAtAPromptBringsBackTheMenuAndAtTheMenuEndsPgmenu) {
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("3\n");
  answer(terminal, "\nEnter the INSERT query: ", kCtrlD);
  answer(terminal, kMenu, "2\n");
  answer(terminal, "\nEnter the SELECT query: ", kCtrlD);
  answer(terminal, kMenu, "2 SELECT 'still here' AS s\n");
  answer(terminal, "still here     \n"s + kMenu, kCtrlD);
  EXPECT_EQ(terminal.finish(), 1);
  const std::string menu = kMenu;
  EXPECT_EQ(terminal.output(),
            menu + "\nConnection successful\n" + menu + "\nEnter the INSERT query: " + menu +
                "\nEnter the SELECT query: " + menu +
                "\nEnter the SELECT query: s              \n\nstill here     \n" + menu);
}

TEST_F(Terminal, APasteOfSeveralLinesIsRefusedAndOneLineRuns) {
  server.execute(
      "DROP TABLE IF EXISTS accounts; CREATE TABLE accounts (id int, blocked bool);"
      "INSERT INTO accounts SELECT i, false FROM generate_series(40, 44) i");
  const std::string one_line = "UPDATE accounts SET blocked = true WHERE id = 42";
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("4\n");
  answer(terminal,
         "\nEnter the UPDATE query: ", "UPDATE accounts SET blocked = true\nWHERE id = 42\n");
  answer(terminal,
         "Update query failed: statement spans several lines; nothing was sent\n"s + kMenu, "2\n");
  answer(terminal, "\nEnter the SELECT query: ", "SELECT count(*) AS n\nFROM accounts\n");
  answer(terminal, "DECLARE CURSOR failed: query spans several lines; nothing was sent\n"s + kMenu,
         "4 UPDATE accounts SET blocked = true\nWHERE id = 43\n");
  answer(terminal,
         "Update query failed: statement spans several lines; nothing was sent\n"s + kMenu, "4\n");
  answer(terminal, "\nEnter the UPDATE query: ", one_line + "\n");
  answer(terminal, "UPDATE query successful\n"s + kMenu, "7\n");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(), Statements{one_line}) << "nothing of a paste is sent";
  EXPECT_EQ(server.queryValue("SELECT string_agg(id::text, ',') FROM accounts WHERE blocked"),
            "42");
}

TEST_F(Terminal, AfterAFailedConnectionTypedAheadInputIsDroppedUntilAFreshEnter) {
  env["PGPORT"] = "1";  // Nothing listens there.
  TerminalProcess terminal(pgmenuCommand(), env);
  ASSERT_TRUE(terminal.waitForOutput(kMenu)) << terminal.output();
  terminal.type("1 and more on the line\nand a line typed ahead\n\n");
  ASSERT_TRUE(terminal.waitForOutput("\nPress enter to exit.\n")) << terminal.output();
  EXPECT_TRUE(terminal.stillRunningAfter(500)) << "pgmenu must wait for a fresh Enter";
  terminal.type("\n");
  EXPECT_EQ(terminal.finish(), 0);
  EXPECT_NE(terminal.output().find("Connection to database failed: "), std::string::npos);
}

TEST_F(Terminal, AListingArrivesWhole) {
  const int rows = 30000;
  const std::string expected_rows = server.queryValue(
      "SELECT string_agg(rpad(i::text, 15) || md5(i::text) || E'\\n', '' ORDER BY i)"
      " FROM generate_series(1, " +
      std::to_string(rows) + ") i");
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("2 SELECT i, md5(i::text) AS hash FROM generate_series(1, " + std::to_string(rows) +
                ") i\n");
  answer(terminal, expected_rows.substr(expected_rows.size() - 48) + kMenu, "7\n");
  EXPECT_EQ(terminal.finish(), 1);
  const std::string menu = kMenu;
  EXPECT_TRUE(terminal.output() ==
              menu + "\nConnection successful\n" + menu +
                  "\nEnter the SELECT query: i              hash           \n\n" + expected_rows +
                  menu)
      << "the listing differs on the terminal";
}

// A column as the listing lays it out: `text`, then blanks up to 15 terminal columns, where
// `text` takes `columns` of them.
std::string column(const std::string& text, std::size_t columns) {
  return text + std::string(columns < 15 ? 15 - columns : 0, ' ');
}
std::string column(const std::string& text) { return column(text, text.size()); }

// A table whose values and a column name try to steer the terminal: erase the row above,
// retitle the window, fill the clipboard, make the terminal type an answer.
class ControlCharacters : public Terminal {
 protected:
  struct Value {
    std::string sent;   // As the server sends it.
    std::string shown;  // As a terminal is given it.
    std::size_t columns_sent;
  };
  // The column name first, then the values; the second column is numbers.
  const std::vector<Value> values_ = {
      {"who\x1b[31m", "who\\x1B[31m", 8},
      {"alice", "alice", 5},
      {"mallory\x1b[1A\x1b[2K\r", "mallory\\x1B[1A\\x1B[2K\\r", 16},
      {"bob", "bob", 3},
      {"\x1b]52;c;ZWNobyBwd25lZAo=\x07", "\\x1B]52;c;ZWNobyBwd25lZAo=\\x07", 24},
      {"\x1b]0;title\x07", "\\x1B]0;title\\x07", 10},
      {"\x1b[6n", "\\x1B[6n", 4},
      {"\u009b2J\b", "\\u009B2J\\x08", 4},  // U+009B is one character.
      {"tab\there", "tab\there", 8},
      {"line\nbreak", "line\\nbreak", 10},
      {"del\x7f", "del\\x7F", 4},
  };

  void SetUp() override {
    env["LC_ALL"] = "C.UTF-8";
    std::string rows;
    for (std::size_t i = 1; i < values_.size(); ++i) {
      rows += (i > 1 ? ", (" : "(") + std::to_string(i) + ", '" + values_[i].sent + "')";
    }
    const std::string name = "\"" + values_[0].sent + "\"";
    std::string sql = "DROP VIEW IF EXISTS why_listing; DROP TABLE IF EXISTS why;";
    sql += "CREATE TABLE why (n int, " + name + " text);";
    sql += "INSERT INTO why VALUES " + rows + ";";
    sql += "CREATE VIEW why_listing AS SELECT " + name + ", n * 10 AS amount FROM why ORDER BY n";
    server.execute(sql);
  }
  // The listing as written at a terminal or to a pipe.
  std::string listing(bool at_terminal) const {
    std::string out = "\nEnter the SELECT query: ";
    for (std::size_t i = 0; i < values_.size(); ++i) {
      const Value& v = values_[i];
      out += at_terminal ? column(v.shown) : column(v.sent, v.columns_sent);
      out += i == 0 ? column("amount") + "\n\n" : column(std::to_string(i * 10)) + "\n";
    }
    return out;
  }
  static constexpr const char* kListing = "2 SELECT * FROM why_listing\n";
  static constexpr const char* kNotice =
      "6 DO $$BEGIN RAISE NOTICE E'look\\x1b]0;owned\\x07 here'; END$$\n";
  static constexpr const char* kQuotingError = "3 INSERT INTO why (n) VALUES (E'\\x1b[2J')\n";
};

TEST_F(ControlCharacters, AtATerminalTheyAreShownAndNotObeyed) {
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type(kListing);
  answer(terminal, "\n\n", "");
  answer(terminal, kMenu, kNotice);
  answer(terminal, kMenu, kQuotingError);
  answer(terminal, kMenu, "7\n");
  EXPECT_EQ(terminal.finish(), 1);

  const std::string& out = terminal.output();
  EXPECT_NE(out.find(listing(true)), std::string::npos) << out;
  EXPECT_NE(out.find("\nEnter the ALTER query: NOTICE:  look\\x1B]0;owned\\x07 here\n"
                     "ALTER query successful\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Insert query failed: ERROR:  invalid input syntax for type integer: "
                     "\"\\x1B[2J\"\n"),
            std::string::npos)
      << out;
  for (const std::string& steering : {"\x1b"s, "\x07"s, "\x08"s, "\r"s, "\x7f"s, "\u009b"s}) {
    EXPECT_EQ(out.find(steering), std::string::npos)
        << "byte " << static_cast<int>(steering.back() & 0xFF) << " reached the terminal";
  }
}

TEST_F(ControlCharacters, ThroughAPipeTheBytesAreAsTheServerSentThem) {
  const Outcome outcome = run(std::string("1\n") + kListing + kNotice + kQuotingError + "7\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.out.find(listing(false)), std::string::npos) << outcome;
  EXPECT_EQ(outcome.err,
            "NOTICE:  look\x1b]0;owned\x07 here\n"
            "Insert query failed: ERROR:  invalid input syntax for type integer: \"\x1b[2J\"\n"
            "LINE 1: INSERT INTO why (n) VALUES (E'\\x1b[2J')\n"
            "                                    ^\n");
}

// Text typed at a UTF-8 terminal into a LATIN1 database.
class TerminalEncoding : public Terminal {
 protected:
  void SetUp() override {
    server.execute("DROP DATABASE IF EXISTS latin1_words WITH (FORCE)");
    server.execute(
        "CREATE DATABASE latin1_words ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' "
        "TEMPLATE template0");
    env["PGDATABASE"] = "latin1_words";
    env["LC_ALL"] = "C.UTF-8";
    ASSERT_EQ(run("1\n6 CREATE TABLE words (w text)\n7\n").status, 1);
  }
  // The client encoding of pgmenu's session at a terminal.
  std::string encodingAtTheTerminal() const {
    const std::string header = "e              \n\n";
    TerminalProcess terminal(pgmenuCommand(), env);
    EXPECT_TRUE(terminal.waitForOutput(kMenu)) << terminal.output();
    terminal.type("1\n");
    EXPECT_TRUE(terminal.waitForOutput("Connection successful\n"s + kMenu)) << terminal.output();
    terminal.type("2 SELECT current_setting('client_encoding') AS e\n");
    EXPECT_TRUE(terminal.waitForOutput(header)) << terminal.output();
    EXPECT_TRUE(terminal.waitForOutput(kMenu, terminal.output().find(header))) << terminal.output();
    terminal.type("7\n");
    EXPECT_EQ(terminal.finish(), 1);
    const std::string& out = terminal.output();
    const std::size_t rows = out.find(header) + header.size();
    return rows < header.size() ? "" : out.substr(rows, out.find(' ', rows) - rows);
  }
};

TEST_F(TerminalEncoding, TypedTextIsStoredAndShownInTheTerminalsEncoding) {
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("3 INSERT INTO words VALUES ('caf\u00e9')\n");
  answer(terminal, "INSERT query successful\n"s + kMenu, "2 SELECT w, length(w) AS n FROM words\n");
  answer(terminal, kMenu, "7\n");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_NE(terminal.output().find("\n\ncaf\u00e9           4              \n"), std::string::npos)
      << terminal.output();

  // Through a pipe the session keeps the database's encoding: the letter is LATIN1's one
  // byte for U+00E9.
  const Outcome piped =
      run("1\n2 SELECT w, length(w) AS n, current_setting('client_encoding') AS e FROM words\n7\n");
  EXPECT_NE(piped.out.find("\n\ncaf\xe9           4              LATIN1         \n"),
            std::string::npos)
      << piped;
}

TEST_F(TerminalEncoding, PgClientEncodingWins) {
  EXPECT_EQ(encodingAtTheTerminal(), "UTF8");
  env["PGCLIENTENCODING"] = "SQL_ASCII";
  EXPECT_EQ(encodingAtTheTerminal(), "SQL_ASCII");
}

}  // namespace
