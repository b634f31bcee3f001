// pgmenu on a terminal, as a person uses it: the screen is up to date before every read,
// typed-ahead input is dropped where it must be, Ctrl-D and pastes of several lines.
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

}  // namespace
