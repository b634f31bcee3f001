// pgmenu on a terminal, as a person uses it: the screen is up to date before every read,
// typed-ahead input is dropped where it must be, Ctrl-D and pastes of several lines; with
// TERM set, line editing, the run's history, bracketed pastes and CR LF Enter.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/e2e_test.h"
#include "support/terminal_process.h"

namespace {

using std::string_literals::operator""s;
using Statements = std::vector<std::string>;

constexpr char kCtrlD[] = "\x04";
constexpr char kLeft[] = "\x1b[D";
constexpr char kUp[] = "\x1b[A";
constexpr char kBackspace[] = "\x7f";
// The menu's last line as the line editor shows it: its tab as blanks to the tab stop.
constexpr char kEditedMenuPrompt[] = "Please enter your selection (1 - 7):    ";

// The texts one after the other.
std::string joined(std::initializer_list<std::string> parts) {
  std::string all;
  for (const std::string& part : parts) all += part;
  return all;
}

// How the terminal is read: in the terminal's own line mode (no TERM), or with the line
// editor (TERM=xterm, in a UTF-8 locale).
struct Kind {
  const char* label;
  bool edited;
};
constexpr Kind kBothKinds[] = {{"terminal's line mode", false}, {"line editor", true}};

class Terminal : public EndToEndTest {
 protected:
  // Every test starts in the terminal's own line mode, whatever TERM the tests run with.
  Terminal() { env.erase("TERM"); }

  void useKind(const Kind& kind) {
    answered_ = 0;
    if (kind.edited) {
      env["TERM"] = "xterm";
      env["LC_ALL"] = "C.UTF-8";
    } else {
      env.erase("TERM");
      env["LC_ALL"] = "C";
    }
    menu_prompt_ = kind.edited ? kEditedMenuPrompt : kMenu;
  }

  // Connects and waits for the menu that follows; what is typed next answers that menu.
  void connect(TerminalProcess& terminal) {
    answer(terminal, menu_prompt_, "1\n");
    answer(terminal, "\nConnection successful\n", "");
    answer(terminal, menu_prompt_, "");
  }
  const std::string& menuPrompt() const { return menu_prompt_; }
  // Types `line` once `screen` has come after what was answered before: what the person
  // sees before typing.
  void answer(TerminalProcess& terminal, const std::string& screen, const std::string& line) {
    ASSERT_TRUE(terminal.waitForOutput(screen, answered_)) << terminal.output();
    answered_ = terminal.output().find(screen, answered_) + screen.size();
    terminal.type(line);
  }

 private:
  std::size_t answered_ = 0;
  std::string menu_prompt_ = kMenu;
};

TEST_F(Terminal, EveryPromptIsOnTheScreenBeforePgmenuWaits) {
  for (const Kind& kind : kBothKinds) {
    SCOPED_TRACE(kind.label);
    useKind(kind);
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
      answer(terminal, menuPrompt(), "");
    }
    terminal.type("7\n");
    EXPECT_EQ(terminal.finish(), 1);
    EXPECT_EQ(sent(), Statements{}) << "Ctrl-D at a prompt sends nothing";
  }
}

TEST_F(Terminal, CtrlDAtAPromptBringsBackTheMenuAndAtTheMenuEndsPgmenu) {
  for (const Kind& kind : kBothKinds) {
    SCOPED_TRACE(kind.label);
    useKind(kind);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("3\n");
    answer(terminal, "\nEnter the INSERT query: ", kCtrlD);
    answer(terminal, menuPrompt(), "2\n");
    answer(terminal, "\nEnter the SELECT query: ", kCtrlD);
    answer(terminal, menuPrompt(), "2 SELECT 'still here' AS s\n");
    answer(terminal, "still here     \n", "");
    answer(terminal, menuPrompt(), kCtrlD);
    EXPECT_EQ(terminal.finish(), 1);
    if (kind.edited) continue;  // The editor's echo and prompts are on the screen as well.
    const std::string menu = kMenu;
    EXPECT_EQ(terminal.output(),
              joined({menu, "\nConnection successful\n", menu, "\nEnter the INSERT query: ", menu,
                      "\nEnter the SELECT query: ", menu,
                      "\nEnter the SELECT query: s              \n\nstill here     \n", menu}));
  }
}

TEST_F(Terminal, APasteOfSeveralLinesIsRefusedAndOneLineRuns) {
  Statements expected;
  for (const Kind& kind : kBothKinds) {
    SCOPED_TRACE(kind.label);
    server.execute(
        "DROP TABLE IF EXISTS accounts; CREATE TABLE accounts (id int, blocked bool);"
        "INSERT INTO accounts SELECT i, false FROM generate_series(40, 44) i");
    const std::string one_line = "UPDATE accounts SET blocked = true WHERE id = 42";
    useKind(kind);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("4\n");
    answer(terminal,
           "\nEnter the UPDATE query: ", "UPDATE accounts SET blocked = true\nWHERE id = 42\n");
    answer(terminal, "Update query failed: statement spans several lines; nothing was sent\n", "");
    answer(terminal, menuPrompt(), "2\n");
    answer(terminal, "\nEnter the SELECT query: ", "SELECT count(*) AS n\nFROM accounts\n");
    answer(terminal, "DECLARE CURSOR failed: query spans several lines; nothing was sent\n", "");
    answer(terminal, menuPrompt(), "4 UPDATE accounts SET blocked = true\nWHERE id = 43\n");
    answer(terminal, "Update query failed: statement spans several lines; nothing was sent\n", "");
    answer(terminal, menuPrompt(), "4\n");
    answer(terminal, "\nEnter the UPDATE query: ", one_line + "\n");
    answer(terminal, "UPDATE query successful\n", "");
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    expected.push_back(one_line);
    EXPECT_EQ(sent(), expected) << "nothing of a paste is sent";
    EXPECT_EQ(server.queryValue("SELECT string_agg(id::text, ',') FROM accounts WHERE blocked"),
              "42");
  }
}

TEST_F(Terminal, AfterAFailedConnectionTypedAheadInputIsDroppedUntilAFreshEnter) {
  for (const Kind& kind : kBothKinds) {
    SCOPED_TRACE(kind.label);
    useKind(kind);
    env["PGPORT"] = "1";  // Nothing listens there.
    TerminalProcess terminal(pgmenuCommand(), env);
    ASSERT_TRUE(terminal.waitForOutput(menuPrompt())) << terminal.output();
    terminal.type("1 and more on the line\nand a line typed ahead\n\n");
    ASSERT_TRUE(terminal.waitForOutput("\nPress enter to exit.\n")) << terminal.output();
    EXPECT_TRUE(terminal.stillRunningAfter(500)) << "pgmenu must wait for a fresh Enter";
    terminal.type("\n");
    EXPECT_EQ(terminal.finish(), 0);
    EXPECT_NE(terminal.output().find("Connection to database failed: "), std::string::npos);
  }
}

TEST_F(Terminal, AListingArrivesWhole) {
  const int rows = 30000;
  const std::string expected_rows = server.queryValue(
      "SELECT string_agg(rpad(i::text, 15) || md5(i::text) || E'\\n', '' ORDER BY i)"
      " FROM generate_series(1, " +
      std::to_string(rows) + ") i");
  for (const Kind& kind : kBothKinds) {
    SCOPED_TRACE(kind.label);
    useKind(kind);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("2 SELECT i, md5(i::text) AS hash FROM generate_series(1, " +
                  std::to_string(rows) + ") i\n");
    answer(terminal, expected_rows.substr(expected_rows.size() - 48), "");
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    const std::string table =
        "\nEnter the SELECT query: i              hash           \n\n" + expected_rows;
    if (kind.edited) {
      EXPECT_NE(terminal.output().find(table), std::string::npos)
          << "the listing differs on the terminal";
      continue;
    }
    const std::string menu = kMenu;
    EXPECT_TRUE(terminal.output() == joined({menu, "\nConnection successful\n", menu, table, menu}))
        << "the listing differs on the terminal";
  }
}

TEST_F(Terminal, TheEditingKeysWorkOnTheLineByWholeCharacters) {
  server.execute("DROP TABLE IF EXISTS edits; CREATE TABLE edits (t text)");
  useKind({"line editor", true});
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("3\n");
  answer(terminal,
         "Enter the INSERT query: ", "INSERT INTO edits VALUES ('ab')"s + kLeft + kLeft + "x\r");
  answer(terminal, "INSERT query successful\n", "");
  answer(terminal, menuPrompt(), "3\n");
  answer(terminal, "Enter the INSERT query: ",
         "INSERT INTO edits VALUES ('caé')"s + kLeft + kLeft + kBackspace + "fe\r");
  answer(terminal, "INSERT query successful\n", "");
  answer(terminal, menuPrompt(), "3\n");
  // Ctrl-D inside a line deletes the character under the cursor; it ends nothing.
  answer(terminal, "Enter the INSERT query: ",
         "INSERT INTO edits VALUES ('dex')"s + kLeft + kLeft + kLeft + kCtrlD + "\r");
  answer(terminal, "INSERT query successful\n", "");
  // Ctrl-U drops what is before the cursor, Ctrl-A and Ctrl-E go to the ends, Ctrl-W
  // drops the word before the cursor.
  answer(terminal, menuPrompt(), "3\n");
  answer(terminal,
         "Enter the INSERT query: ", "junk\x15NSERT INTO edits VALUES ('g') oops\x01I\x05\x17\r");
  answer(terminal, "INSERT query successful\n", "");
  answer(terminal, menuPrompt(), "7\n");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(),
            (Statements{"INSERT INTO edits VALUES ('abx')", "INSERT INTO edits VALUES ('cafe')",
                        "INSERT INTO edits VALUES ('de')", "INSERT INTO edits VALUES ('g') "}))
      << "no escape bytes, no half character";
}

TEST_F(Terminal, UpWalksThroughTheStatementsOfThisRunButNotTheMenusNumbers) {
  server.execute("DROP TABLE IF EXISTS recalled; CREATE TABLE recalled (t text)");
  const std::string typed = "INSERT INTO recalled VALUES ('typed at the prompt')";
  const std::string behind = "INSERT INTO recalled VALUES ('behind the number')";
  useKind({"line editor", true});
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("3\n");
  answer(terminal, "Enter the INSERT query: ", typed + "\r");
  answer(terminal, "INSERT query successful\n", "");
  answer(terminal, menuPrompt(), "3 " + behind + "\r");
  answer(terminal, "INSERT query successful\n", "");
  answer(terminal, menuPrompt(), "3\r");
  answer(terminal, "Enter the INSERT query: ", kUp + "\r"s);
  answer(terminal, "INSERT query successful\n", "");
  answer(terminal, menuPrompt(), "3\r");
  answer(terminal, "Enter the INSERT query: ", kUp + std::string(kUp) + "\r");
  answer(terminal, "INSERT query successful\n", "");
  answer(terminal, menuPrompt(), "7\r");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(), (Statements{typed, behind, behind, typed}));
}

TEST_F(Terminal, APasteArrivingOneBytePerMillisecondIsRefusedWithNothingSent) {
  for (const Kind& kind : kBothKinds) {
    SCOPED_TRACE(kind.label);
    server.execute(
        "DROP TABLE IF EXISTS paste; CREATE TABLE paste (id int);"
        "INSERT INTO paste SELECT generate_series(1, 3)");
    useKind(kind);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("5\n");
    ASSERT_TRUE(terminal.waitForOutput("Enter the DELETE query: ")) << terminal.output();
    terminal.typeSlowly("DELETE FROM paste\nWHERE id = 1\n", 1);
    answer(terminal, "Delete query failed: statement spans several lines; nothing was sent\n", "");
    answer(terminal, menuPrompt(), "");
    terminal.typeSlowly("5 DELETE FROM paste\nWHERE id = 2\n", 1);
    answer(terminal, "Delete query failed: statement spans several lines; nothing was sent\n", "");
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    EXPECT_EQ(sent(), Statements{});
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM paste"), "3") << "the table is untouched";
  }
}

TEST_F(Terminal, ABracketedPasteHoldingALineEndIsRefusedAndOneLineWaitsForEnter) {
  server.execute(
      "DROP TABLE IF EXISTS paste; CREATE TABLE paste (id int);"
      "INSERT INTO paste SELECT generate_series(1, 3)");
  useKind({"line editor", true});
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("5\n");
  answer(terminal, "Enter the DELETE query: ", "\x1b[200~DELETE FROM paste\rWHERE id = 1\x1b[201~");
  answer(terminal, "Delete query failed: statement spans several lines; nothing was sent\n", "");
  answer(terminal, menuPrompt(), "5\n");
  answer(terminal, "Enter the DELETE query: ", "\x1b[200~DELETE FROM paste WHERE id = 2\x1b[201~");
  ASSERT_TRUE(terminal.stillRunningAfter(300));
  EXPECT_EQ(terminal.output().find("DELETE query successful"), std::string::npos)
      << "a pasted line runs only on Enter";
  terminal.type("\r");
  answer(terminal, "DELETE query successful\n", "");
  answer(terminal, menuPrompt(), "7\n");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(), Statements{"DELETE FROM paste WHERE id = 2"});
  EXPECT_EQ(server.queryValue("SELECT string_agg(id::text, ',' ORDER BY id) FROM paste"), "1,3");
}

TEST_F(Terminal, AStatementEndedByCrLfRuns) {
  Statements expected;
  for (const Kind& kind : kBothKinds) {
    SCOPED_TRACE(kind.label);
    server.execute("DROP TABLE IF EXISTS crlf; CREATE TABLE crlf (n int)");
    useKind(kind);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("3\r\n");
    answer(terminal, "Enter the INSERT query: ", "INSERT INTO crlf VALUES (1)\r\n");
    answer(terminal, "INSERT query successful\n", "");
    answer(terminal, menuPrompt(), "3 INSERT INTO crlf VALUES (2)\r\n");
    answer(terminal, "INSERT query successful\n", "");
    answer(terminal, menuPrompt(), "7\r\n");
    EXPECT_EQ(terminal.finish(), 1);
    expected.insert(expected.end(), {"INSERT INTO crlf VALUES (1)", "INSERT INTO crlf VALUES (2)"});
    EXPECT_EQ(sent(), expected);
  }
}

}  // namespace
