// pgmenu on a terminal, as a person uses it: the screen is up to date before every read,
// typed-ahead input is dropped where it must be, Ctrl-D and pastes of several lines; with
// TERM set, line editing, the run's history, bracketed pastes and CR LF Enter; what the
// server sends is shown, not obeyed, and text is in the terminal's encoding.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_server.h"
#include "support/pgbouncer.h"
#include "support/screen_model.h"
#include "support/tcp_forwarder.h"
#include "support/terminal_process.h"
#include "support/terminal_test.h"

namespace {

using std::string_literals::operator""s;
using Statements = std::vector<std::string>;

constexpr char kCtrlD[] = "\x04";
constexpr char kLeft[] = "\x1b[D";
constexpr char kRight[] = "\x1b[C";
constexpr char kDelete[] = "\x1b[3~";
constexpr char kCtrlC[] = "\x03";
constexpr char kUp[] = "\x1b[A";
// DEL, 0x7F, is the byte a terminal commonly sends for the Backspace key. The forward Delete key
// is a different sequence, ESC [ 3 ~, used in the test with wide characters.
constexpr char kBackspace[] = "\x7f";
// The menu's own refusal, given when a line end is followed by more text after a selection.
// Statement prompts refuse with other wordings, so waiting for this text also shows which of the
// two places did the refusing. lastOnARowOfItsOwn() cuts it at its line feed.
constexpr char kSelectionSpansLines[] = "selection spans several lines; nothing was run\n";
// The texts one after the other.
std::string joined(std::initializer_list<std::string> parts) {
  std::string all;
  for (const std::string& part : parts) all += part;
  return all;
}

using Kind = TerminalKind;
constexpr const auto& kBothKinds = kBothTerminalKinds;

// An empty fixture: it gives the tests the suite name Terminal, and it is the base from which the
// fixtures further down add their own databases and environment.
class Terminal : public TerminalTest {};

// Goes through the five statement choices in one session, leaving each prompt with Ctrl-D. The
// prompt texts begin with the line feed that separates them from the menu, so that line feed must
// be on the screen too.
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
      // The empty last argument types nothing: this only waits for the menu. Without it the next
      // choice could be typed before the menu is back, and a menu held in a buffer would go
      // unnoticed.
      answer(terminal, menuPrompt(), "");
    }
    terminal.type("7\n");
    // 1 is the ordinary exit status here, for choice 7 as well as for Ctrl-D at the menu. The
    // status 0 appears in this file only after a failed connection.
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
    // The terminal here does not echo: the table behind the statement typed on the menu's
    // line starts a line of its own below the prompt's.
    if (kind.edited) continue;  // The editor's echo and prompts are on the screen as well.
    const std::string menu = kMenu;
    EXPECT_EQ(terminal.output(),
              joined({menu, "\nConnection successful\n", menu, "\nEnter the INSERT query: ", menu,
                      "\nEnter the SELECT query: ", menu,
                      "\nEnter the SELECT query: \ns              \n\nstill here     \n", menu}));
  }
}

TEST_F(Terminal, APasteOfSeveralLinesIsRefusedAndOneLineRuns) {
  // Declared outside the loop because sent() keeps growing over the runs of one test: after the
  // first kind it holds one statement, after the second the same one twice.
  Statements expected;
  for (const Kind& kind : kBothKinds) {
    SCOPED_TRACE(kind.label);
    // Rebuilt for each kind, so ids 40 to 44 start unblocked. The last query can then tell the one
    // permitted update, 42, from a leaked first line, which would block all five rows.
    server.execute(
        "DROP TABLE IF EXISTS accounts; CREATE TABLE accounts (id int, blocked bool);"
        "INSERT INTO accounts SELECT i, false FROM generate_series(40, 44) i");
    const std::string one_line = "UPDATE accounts SET blocked = true WHERE id = 42";
    useKind(kind);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("4\n");
    // The first line is a complete UPDATE without its WHERE. Run on its own it would change every
    // row, so pgmenu must look beyond the line end before it sends anything.
    answer(terminal,
           "\nEnter the UPDATE query: ", "UPDATE accounts SET blocked = true\nWHERE id = 42\n");
    answer(terminal, "Update query failed: statement spans several lines; nothing was sent\n", "");
    answer(terminal, menuPrompt(), "2\n");
    answer(terminal, "\nEnter the SELECT query: ", "SELECT count(*) AS n\nFROM accounts\n");
    // The refusal names DECLARE CURSOR because a SELECT is run through a cursor; the statements of
    // such a run are listed in the test with wide characters.
    answer(terminal, "DECLARE CURSOR failed: query spans several lines; nothing was sent\n", "");
    // The same kind of paste, but begun at the menu with the statement behind its number. It aims
    // at id 43, so a row blocked by it would show up beside 42 in the final check.
    answer(terminal, menuPrompt(), "4 UPDATE accounts SET blocked = true\nWHERE id = 43\n");
    answer(terminal, kSelectionSpansLines, "");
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

// The forwarder is paused, so the connect hangs until its two seconds are over. Whatever is typed
// in that time must not count as the Enter that closes pgmenu, or the error message would vanish
// before it could be read.
TEST_F(Terminal, AfterAFailedConnectionTypedAheadInputIsDroppedUntilAFreshEnter) {
  for (const Kind& kind : kBothKinds) {
    SCOPED_TRACE(kind.label);
    useKind(kind);
    // The connection waits for an answer that never comes, until its time-out.
    const TcpForwarder silent(server.port());
    silent.pause();
    env["PGPORT"] = silent.port();
    env["PGCONNECT_TIMEOUT"] = "2";
    TerminalProcess terminal(pgmenuCommand(), env);
    ASSERT_TRUE(terminal.waitForOutput(menuPrompt())) << terminal.output();
    terminal.type("1 and more on the line\n");
    // Half a second lies well inside the two-second time-out, so the next lines arrive while
    // pgmenu is still connecting. The second of them is empty, just what a real Enter would look
    // like.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    terminal.type("a line typed ahead while connecting\n\n");
    ASSERT_TRUE(terminal.waitForOutput("\nPress enter to exit.\n")) << terminal.output();
    // If one of the lines typed ahead had been taken as the answer, pgmenu would have ended within
    // this half second.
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
    env["PGMENU_PAGER"] = "off";  // The listing pours out whole.
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("2 SELECT i, md5(i::text) AS hash FROM generate_series(1, " +
                  std::to_string(rows) + ") i\n");
    answer(terminal, expected_rows.substr(expected_rows.size() - 48), "");
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    // The statement came on the menu's line: the table starts below the prompt's line.
    const std::string table =
        "\nEnter the SELECT query: \ni              hash           \n\n" + expected_rows;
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
  // The cursor stands behind the closing parenthesis. Two steps left bring it in front of the
  // closing quote, so the x lands after ab and the value becomes abx. Enter is sent as CR, the
  // byte the key itself sends.
  answer(terminal,
         "Enter the INSERT query: ", "INSERT INTO edits VALUES ('ab')"s + kLeft + kLeft + "x\r");
  answer(terminal, "INSERT query successful\n", "");
  answer(terminal, menuPrompt(), "3\n");
  // The two steps left end behind é, and one Backspace must remove both of its UTF-8 bytes. Then
  // fe makes cafe of ca; a Backspace that removed a single byte would leave half a character in
  // the statement.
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

// A statement typed behind the number enters the prompt's history without its number. Otherwise
// the first Up would bring back "3 INSERT ..." and the server would refuse it.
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
  // After the statement recalled by one Up has run again, two Ups still reach the one before it.
  // So a statement repeated directly counts once in the history; stored twice, the second Up would
  // give `behind` again.
  answer(terminal, "Enter the INSERT query: ", kUp + std::string(kUp) + "\r");
  answer(terminal, "INSERT query successful\n", "");
  answer(terminal, menuPrompt(), "7\r");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(), (Statements{typed, behind, behind, typed}));
}

// The menu and the statement prompts each have their own history for Up. In the menu's, an entry
// is the full line with its number; in the prompt's, it is the statement alone. The order of the
// steps matters, since each one builds on the entries left by those before it.
TEST_F(Terminal, UpAndCtrlRWalkTheHistoryOfTheirOwnPrompt) {
  server.execute("DROP TABLE IF EXISTS recalled; CREATE TABLE recalled (t text)");
  const std::string behind = "INSERT INTO recalled VALUES ('behind the number')";
  const std::string typed = "INSERT INTO recalled VALUES ('typed at the prompt')";
  const std::string after = "INSERT INTO recalled VALUES ('after a failed search')";
  useKind({"line editor", true});
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("3 " + behind + "\r");
  answer(terminal, "INSERT query successful\n", "");
  // Up at the menu brings back the menu line, number and all.
  answer(terminal, menuPrompt(), kUp + "\r"s);
  answer(terminal, "INSERT query successful\n", "");
  answer(terminal, menuPrompt(), "3\r");
  answer(terminal, "Enter the INSERT query: ", typed + "\r");
  answer(terminal, "INSERT query successful\n", "");
  // Ctrl-R searches the whole history, wherever Up has gone.
  answer(terminal, menuPrompt(), "3\r");
  // The statement history holds `behind` and then `typed`, so three Ups go at least as far back as
  // the oldest entry. A search that started from there and went backwards would miss `typed`,
  // which is newer.
  answer(terminal, "Enter the INSERT query: ", repeat(kUp, 3) + "\x12" + "typed" + "\r");
  answer(terminal, "INSERT query successful\n", "");
  // A search that finds nothing gives the prompt back.
  answer(terminal, menuPrompt(), "3\r");
  // Here Enter ends the failed search and must not send anything: the list at the end has `after`
  // right behind the second `typed`.
  answer(terminal, "Enter the INSERT query: ", "\x12zzz\r");
  ASSERT_TRUE(terminal.stillRunningAfter(300));
  terminal.type(after + "\r");
  answer(terminal, "INSERT query successful\n", "");
  // The output is replayed on a model of the screen, because the raw bytes still hold the search's
  // own prompt and the redraws. What counts is the row as a person sees it: prompt and statement,
  // with no rest of the search.
  EXPECT_EQ(ScreenModel(terminal.output()).lastRowStartingWith("Enter the INSERT query: "),
            "Enter the INSERT query: " + after);
  answer(terminal, menuPrompt(), "7\r");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(), (Statements{behind, behind, typed, typed, after}));
}

// A byte per millisecond splits the paste over many reads, so at the first line end the second
// line has not arrived yet. Looking only at what is already waiting would take DELETE FROM paste
// as complete and empty the table.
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
    // The same at the menu: the number and the first line make a complete selection, and the rest
    // comes a few milliseconds later.
    terminal.typeSlowly("5 DELETE FROM paste\nWHERE id = 2\n", 1);
    answer(terminal, kSelectionSpansLines, "");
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
  // Between the marks ESC [ 200 ~ and ESC [ 201 ~ a CR is pasted text and not the Enter key. No
  // Enter follows the end mark: the line end inside the paste is enough for the refusal.
  answer(terminal, "Enter the DELETE query: ", "\x1b[200~DELETE FROM paste\rWHERE id = 1\x1b[201~");
  answer(terminal, "Delete query failed: statement spans several lines; nothing was sent\n", "");
  answer(terminal, menuPrompt(), "5\n");
  answer(terminal, "Enter the DELETE query: ", "\x1b[200~DELETE FROM paste WHERE id = 2\x1b[201~");
  // Gives a statement that was started without Enter time to run and to show itself, so that the
  // check for a missing success message means something.
  ASSERT_TRUE(terminal.stillRunningAfter(300));
  EXPECT_EQ(terminal.output().find("DELETE query successful"), std::string::npos)
      << "a pasted line runs only on Enter";
  terminal.type("\r");
  answer(terminal, "DELETE query successful\n", "");
  answer(terminal, menuPrompt(), "7\n");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(), Statements{"DELETE FROM paste WHERE id = 2"});
  // Row 1 is still there because the first paste was refused; row 2 is gone through the confirmed
  // one.
  EXPECT_EQ(server.queryValue("SELECT string_agg(id::text, ',' ORDER BY id) FROM paste"), "1,3");
}

// CR LF must count as one Enter. Taken as two, the second would answer the next prompt with an
// empty line, or make the statement look like one that spans several lines.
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

// A paste at the menu, with a line end after a selection: nothing of it runs.
struct MenuPaste {
  const char* label;
  std::string bytes;  // As a terminal with bracketed paste sends them.
  // 0 stands for a single write of all bytes; a larger number sends them one at a time with that
  // pause.
  int milliseconds_per_byte;
};

// True when the last `message` in `output` starts a row of the screen of its own, not the
// row of the prompt before it.
bool lastOnARowOfItsOwn(const std::string& output, const std::string& message) {
  const std::size_t at = output.rfind(message);
  if (at == std::string::npos) return false;
  // Replaces the message's line end by a # and draws the screen up to there. The row must then be
  // exactly message and mark. If the message had followed a prompt on the same row, no row would
  // start with it; and the mark keeps an older copy of the message higher up from matching.
  const std::string marked = message.substr(0, message.find('\n')) + "#";
  return ScreenModel(output.substr(0, at) + marked).lastRowStartingWith(marked) == marked;
}

// The bytes a terminal without bracketed paste sends for the same paste.
std::string unbracketed(std::string bytes) {
  for (const std::string mark : {"\x1b[200~", "\x1b[201~"}) {
    // The search starts over after each removal until the mark is gone. For example, ESC [200~7
    // seas, CR, and more, ESC [201~ becomes 7 seas, CR, and more.
    for (std::size_t at = bytes.find(mark); at != std::string::npos; at = bytes.find(mark)) {
      bytes.erase(at, mark.size());
    }
  }
  return bytes;
}

// Each paste begins with a valid choice: 1 would reconnect and lose the open transaction, 7 would
// end pgmenu, and 4 would send the UPDATE that follows it. The transaction holds an uncommitted
// row, so a reconnect in between would show as a missing 42.
TEST_F(Terminal, APasteAtTheMenuRunsNothingAndTheOpenTransactionSurvives) {
  const MenuPaste pastes[] = {
      {"a numbered list, bracketed", "\x1b[200~1. x\r2. DELETE FROM t WHERE id = 42\x1b[201~", 0},
      {"a choice that ends pgmenu, bracketed", "\x1b[200~7 seas\rand more\x1b[201~", 0},
      {"a choice and a statement in one write", "4\nUPDATE t SET v = 99\n", 0},
      {"a numbered list at a byte a millisecond", "1) a\n2) DELETE FROM t\n", 1},
  };
  Statements expected;
  for (const Kind& kind : kBothKinds) {
    SCOPED_TRACE(kind.label);
    server.execute(
        "DROP TABLE IF EXISTS t; CREATE TABLE t (id int, v int);"
        "INSERT INTO t SELECT i, i FROM generate_series(1, 3) i");
    useKind(kind);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    const std::string backend =
        "SELECT pid FROM pg_stat_activity WHERE application_name = '" + app + "'";
    // The process id of pgmenu's session on the server, found by its application name. A new
    // connection would have another id, so the same one after the pastes proves that the session
    // was kept.
    const std::string pid = server.queryValue(backend);
    // The INSERT choice passes on the statement it is given, so it serves for BEGIN and COMMIT
    // too, and the success message names the choice and not the statement.
    terminal.type("3 BEGIN\n");
    answer(terminal, "INSERT query successful\n", "3 INSERT INTO t VALUES (42, 42)\n");
    answer(terminal, "INSERT query successful\n", "");
    for (const MenuPaste& paste : pastes) {
      SCOPED_TRACE(paste.label);
      answer(terminal, menuPrompt(), "");
      // Without their marks the first two pastes do not finish their last line. That unfinished
      // text must be dropped as well, or it would stand in front of whatever is typed next.
      const std::string bytes = kind.edited ? paste.bytes : unbracketed(paste.bytes);
      if (paste.milliseconds_per_byte > 0) {
        terminal.typeSlowly(bytes, paste.milliseconds_per_byte);
      } else {
        terminal.type(bytes);
      }
      answer(terminal, kSelectionSpansLines, "");
      // Without the editor, the terminal's own echo of the line end does that.
      if (kind.edited) {
        EXPECT_TRUE(lastOnARowOfItsOwn(terminal.output(), kSelectionSpansLines));
      }
    }
    answer(terminal, menuPrompt(), "3 COMMIT\n");
    answer(terminal, "INSERT query successful\n", "");
    EXPECT_EQ(server.queryValue(backend), pid) << "no reconnect";
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    expected.insert(expected.end(), {"BEGIN", "INSERT INTO t VALUES (42, 42)", "COMMIT"});
    EXPECT_EQ(sent(), expected);
    // Row 42 shows that the COMMIT belonged to the transaction opened before the pastes. Rows 1 to
    // 3 with v equal to id show that no pasted DELETE or UPDATE was run.
    EXPECT_EQ(server.queryValue("SELECT string_agg(id || ':' || v, ',' ORDER BY id) FROM t"),
              "1:1,2:2,3:3,42:42");
  }
}

// Line editors often bind Tab to completion. Here it must go into the statement as a character,
// both at a prompt and behind a menu number, and is read back from the table.
TEST_F(Terminal, TabIsACharacterOfTheStatement) {
  for (const Kind& kind : kBothKinds) {
    SCOPED_TRACE(kind.label);
    server.execute("DROP TABLE IF EXISTS tabs; CREATE TABLE tabs (t text)");
    useKind(kind);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("3\n");
    answer(terminal, "Enter the INSERT query: ", "INSERT INTO tabs VALUES ('c\td')\n");
    answer(terminal, "INSERT query successful\n", "");
    answer(terminal, menuPrompt(), "3 INSERT INTO tabs VALUES ('e\tf')\n");
    answer(terminal, "INSERT query successful\n", "");
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    EXPECT_EQ(server.queryValue("SELECT string_agg(t, ',') FROM tabs"), "c\td,e\tf");
  }
}

TEST_F(Terminal, AfterEditsNextToWideCharactersTheScreenShowsTheLineSent) {
  Statements expected;
  const struct {
    const char* label;
    std::string keys;
    std::string sent;
  } cases[] = {
      {"Delete between two wide characters",
       "SELECT 'a日本éb' AS v\x01" + repeat(kRight, 9) + "\x1b[3~" + kRight, "SELECT 'a本éb' AS v"},
      {"typed in front of wide characters, then Delete",
       "SELECT '日本' AS v\x01" + repeat(kRight, 8) + "xy" + kRight + "\x1b[3~",
       "SELECT 'xy日' AS v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    useKind({"line editor", true});
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("2\n");
    answer(terminal, "Enter the SELECT query: ", c.keys);
    // The screen as it is when Enter is pressed.
    ASSERT_TRUE(terminal.stillRunningAfter(300));
    const std::string shown =
        ScreenModel(terminal.output()).lastRowStartingWith("Enter the SELECT query: ");
    terminal.type("\r");
    answer(terminal, "v              \n\n", "");
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    expected.insert(expected.end(), {"BEGIN", "DECLARE myportal CURSOR FOR " + c.sent,
                                     "FETCH ALL in myportal", "CLOSE myportal", "END"});
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(shown, "Enter the SELECT query: " + c.sent);
  }
}

TEST_F(Terminal, APasteWithoutItsEndMarkEndsAfterAQuietSecondAndRefusalsStartTheirOwnLine) {
  server.execute("DROP TABLE IF EXISTS pasted; CREATE TABLE pasted (t text)");
  const std::string spans = "Insert query failed: statement spans several lines; nothing was sent";
  const struct {
    const char* label;
    std::string keys;
    bool enter_after_a_pause;  // Enter comes once the paste has been quiet for 1.5 s.
    std::string refusal;       // Empty when the statement runs.
    // The value that the case puts in the table, or null for a case that is refused. It is read
    // only when the refusal is empty.
    const char* stored;
  } cases[] = {
      {"one line, no end mark", "\x1b[200~INSERT INTO pasted VALUES ('kept')", true, "", "kept"},
      {"two lines, no end mark",
       "\x1b[200~INSERT INTO pasted VALUES ('a')\rINSERT INTO pasted VALUES ('b')", false, spans,
       nullptr},
      {"two lines, end mark", "\x1b[200~INSERT INTO pasted VALUES ('c')\rSELECT 1\x1b[201~", false,
       spans, nullptr},
      {"a lone end mark", "INSERT INTO pasted VALUES ('lone')\x1b[201~\r", false, "", "lone"},
      {"a NUL in one line", "\x1b[200~INSERT INTO pasted VALUES ('d\0e')\x1b[201~"s, false,
       "Insert query failed: statement contains a NUL byte", nullptr},
  };
  // One pgmenu serves the five cases in a row, so each case also shows that the one before it left
  // the editor ready for the next prompt. The key strings with a NUL need the s suffix: as a plain
  // literal the text would end at that byte.
  useKind({"line editor", true});
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  Statements expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    terminal.type("3\n");
    answer(terminal, "Enter the INSERT query: ", c.keys);
    if (c.enter_after_a_pause) {
      // Longer than the quiet second after which an unfinished paste is over. A CR sent sooner
      // would still belong to the paste and make it a statement of several lines.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      terminal.type("\r");
    }
    if (c.refusal.empty()) {
      answer(terminal, "INSERT query successful\n", "");
      // Rebuilt from the value alone, so a paste mark that slipped into the statement would make
      // the lists differ.
      expected.push_back("INSERT INTO pasted VALUES ('"s + c.stored + "')");
    } else {
      answer(terminal, c.refusal + "\n", "");
      // The whole row must equal the refusal, so neither the prompt in front of it nor rests of
      // the pasted text behind it are accepted.
      EXPECT_EQ(ScreenModel(terminal.output()).lastRowStartingWith(c.refusal), c.refusal)
          << "the refusal starts a line of its own";
    }
    answer(terminal, menuPrompt(), "");
  }
  terminal.type("7\n");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(server.queryValue("SELECT string_agg(t, ',') FROM pasted"), "kept,lone");
}

// The row of the screen that the last prompt ending in `prompt` is on, as it shows now.
std::string shownRow(const TerminalProcess& terminal, const std::string& prompt) {
  return ScreenModel(terminal.output()).lastRowStartingWith(prompt);
}

// True when the cursor stands at the start of a line after `output`.
bool endsAtALineStart(const std::string& output) {
  return ScreenModel(output + "#").lastRowStartingWith("#") == "#";
}

constexpr char kHome[] = "\x1b[H";
constexpr char kHoldsEscape[] =
    "the line holds an escape character, from a key this terminal cannot edit with; nothing "
    "was sent\n";

TEST_F(Terminal, AMadeUpTermEditsAsXtermAndNothingMoreIsPrinted) {
  server.execute("DROP TABLE IF EXISTS edits; CREATE TABLE edits (t text)");
  useKind({"line editor", true});
  env["TERM"] = "pgmenu-made-up-term";  // No terminal database describes it.
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("3\n");
  // Left, Backspace over a two-byte and a double-width character, Home.
  answer(terminal, "Enter the INSERT query: ",
         "NSERT INTO edits VALUES ('a\u00e9\u65e5z')"s + repeat(kLeft, 3) + repeat(kBackspace, 2) +
             kHome + "I");
  ASSERT_TRUE(terminal.stillRunningAfter(300));
  const std::string shown = shownRow(terminal, "Enter the INSERT query: ");
  terminal.type("\r");
  answer(terminal, "INSERT query successful\n", "");
  answer(terminal, menuPrompt(), "7\n");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(shown, "Enter the INSERT query: INSERT INTO edits VALUES ('az')");
  EXPECT_EQ(server.queryValue("SELECT string_agg(t, ',') FROM edits"), "az");
  for (const char* said : {"termcap", "terminal type", "dumb"}) {
    EXPECT_EQ(terminal.output().find(said), std::string::npos) << terminal.output();
  }
}

TEST_F(Terminal, WithoutTheEditorALineHoldingAnEditingKeysEscapeIsRefused) {
  const struct {
    const char* label;
    const char* term;  // Null: unset.
  } terminals[] = {{"TERM=dumb", "dumb"}, {"no TERM", nullptr}};
  const std::string kept = "INSERT INTO keys VALUES ('tab\tkept')";
  Statements expected;
  for (const auto& t : terminals) {
    SCOPED_TRACE(t.label);
    server.execute("DROP TABLE IF EXISTS keys; CREATE TABLE keys (t text)");
    useKind({"terminal's line mode", false});
    if (t.term != nullptr) env["TERM"] = t.term;
    env["LC_ALL"] = "C.UTF-8";
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("3\n");
    answer(terminal, "Enter the INSERT query: ", "INSERT INTO keys VALUES ('ab"s + kLeft + "c')\n");
    answer(terminal, "Insert query failed: "s + kHoldsEscape, "");
    // At the menu the whole line goes, with no prompt of a choice, and the menu comes again.
    for (const std::string& line :
         {"3 INSERT INTO keys VALUES ('d"s + kLeft + "')\n", kUp + "2 SELECT 1\n"s}) {
      answer(terminal, menuPrompt(), line);
      answer(terminal, "\n"s + kHoldsEscape, "");
    }
    terminal.type("3 " + kept + "\n");
    answer(terminal, "INSERT query successful\n", "");
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    const std::string& out = terminal.output();
    const std::string dropped = "\t\n"s + kHoldsEscape + kMenu;
    EXPECT_NE(out.find(dropped, out.find(dropped) + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("Enter the SELECT query"), std::string::npos);
    expected.push_back(kept);
    EXPECT_EQ(sent(), expected) << "nothing with an escape is sent";
  }
}

TEST_F(Terminal, EachPromptHasAHistoryOfItsOwn) {
  server.execute("DROP TABLE IF EXISTS hist; CREATE TABLE hist (n int)");
  const std::string query = "SELECT 1 AS a, 2 AS b";
  const std::string update = "UPDATE hist SET n = 1";
  const Statements listing = {"BEGIN", "DECLARE myportal CURSOR FOR " + query,
                              "FETCH ALL in myportal", "CLOSE myportal", "END"};
  useKind({"line editor", true});
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("2\r");
  answer(terminal, "Enter the SELECT query: ", query + "\r");
  answer(terminal, "a              b              \n\n", "4 " + update + "\r");
  answer(terminal, "UPDATE query successful\n", "");
  // Up and Ctrl-R at the INSERT prompt find neither the query nor the UPDATE.
  answer(terminal, menuPrompt(), "3\r");
  answer(terminal, "Enter the INSERT query: ", repeat(kUp, 2));
  ASSERT_TRUE(terminal.stillRunningAfter(300));
  EXPECT_EQ(shownRow(terminal, "Enter the INSERT query:"), "Enter the INSERT query:");
  terminal.type("\x12SELECT\r");
  ASSERT_TRUE(terminal.stillRunningAfter(300));
  EXPECT_EQ(shownRow(terminal, "Enter the INSERT query:"), "Enter the INSERT query:");
  terminal.type(kCtrlD);
  // At the UPDATE prompt, Up offers the UPDATE given on the menu's line, and never the query.
  answer(terminal, menuPrompt(), "4\r");
  answer(terminal, "Enter the UPDATE query: ", repeat(kUp, 2));
  ASSERT_TRUE(terminal.stillRunningAfter(300));
  EXPECT_EQ(shownRow(terminal, "Enter the UPDATE query: "), "Enter the UPDATE query: " + update);
  terminal.type("\r");
  answer(terminal, "UPDATE query successful\n", "");
  // At the query prompt, Up brings the query back.
  answer(terminal, menuPrompt(), "2\r");
  answer(terminal, "Enter the SELECT query: ", kUp + "\r"s);
  answer(terminal, "a              b              \n\n1              2", "");
  answer(terminal, menuPrompt(), "7\r");
  EXPECT_EQ(terminal.finish(), 1);
  Statements expected = listing;
  expected.insert(expected.end(), {update, update});
  expected.insert(expected.end(), listing.begin(), listing.end());
  EXPECT_EQ(sent(), expected);
}

// The mark in front of the prompt of a line `bytes` past its limit; empty for 0.
std::string pastMark(std::size_t bytes) {
  return bytes > 0 ? "[+" + std::to_string(bytes) + " bytes] " : "";
}

// How many bells `terminal` rang since `from`.
std::ptrdiff_t bellsSince(const TerminalProcess& terminal, std::size_t from) {
  const std::string& out = terminal.output();
  return std::count(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), '\a');
}

TEST_F(Terminal, TheEditorTakesEveryKeyAndALinePastTheLimitIsRefusedWhole) {
  server.execute("DROP TABLE IF EXISTS limits; CREATE TABLE limits (n int)");
  const std::string insert = "INSERT INTO limits VALUES (1) --";  // 32 bytes.
  const std::string query = "SELECT 1 AS a --";                   // 16 bytes.
  const std::string insert_prompt = "Enter the INSERT query: ";
  const std::string query_prompt = "Enter the SELECT query: ";
  const std::string too_long = "Insert query failed: statement longer than 255 bytes\n";
  const std::string query_too_long = "DECLARE CURSOR failed: query longer than 227 bytes\n";
  const std::string inserted = "INSERT query successful\n";
  const std::string listed = "a              \n\n1              \n";
  const struct {
    const char* label;
    const char* choice;     // Typed at the menu first; empty: the line is typed at the menu.
    std::string prompt;     // The prompt's last line.
    std::string keys;       // The line's keys, without Enter.
    std::string shown;      // The line as it then shows; empty: as typed.
    std::size_t past;       // The bytes past the limit that the mark shows.
    std::string answer;     // What Enter brings.
    std::string statement;  // What runs; empty: nothing is sent.
  } cases[] = {
      {"a command prompt", "3\r", insert_prompt, insert + repeat("x", 268), "", 45, too_long, ""},
      {"blanks before the statement", "3\r", insert_prompt, "   " + insert + repeat("x", 268), "",
       45, too_long, ""},
      {"exactly the limit", "3\r", insert_prompt, insert + repeat("x", 223), "", 0, inserted,
       insert + repeat("x", 223)},
      {"a two-byte character across the limit", "3\r", insert_prompt,
       insert + repeat("x", 222) + "\u00e9", "", 1, too_long, ""},
      {"a two-byte character up to the limit", "3\r", insert_prompt,
       insert + repeat("x", 221) + "\u00e9", "", 0, inserted, insert + repeat("x", 221) + "\u00e9"},
      {"two-byte characters", "3\r", insert_prompt, insert + repeat("\u00e9", 134), "", 45,
       too_long, ""},
      {"the query prompt", "2\r", query_prompt, query + repeat("x", 284), "", 73, query_too_long,
       ""},
      {"the query prompt's limit", "2\r", query_prompt, query + repeat("x", 211), "", 0, listed,
       query + repeat("x", 211)},
      {"the menu's line after 3", "", kEditedMenuPrompt, "3 " + insert + repeat("x", 268), "", 45,
       too_long, ""},
      {"the menu's line after 2", "", kEditedMenuPrompt, "2  " + query + repeat("x", 284), "", 73,
       query_too_long, ""},
      {"the menu's number changed from 3 to 2", "", kEditedMenuPrompt,
       "3 " + query + repeat("x", 224) + kHome + kDelete + "2", "2 " + query + repeat("x", 224), 13,
       query_too_long, ""},
  };
  useKind({"line editor", true});
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  Statements expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The menu's prompt is on the screen: the choice, and the prompt of that choice.
    if (*c.choice != '\0') {
      terminal.type(c.choice);
      answer(terminal, c.prompt, "");
    }
    const std::size_t from = terminal.output().size();
    terminal.type(c.keys);
    ASSERT_TRUE(terminal.stillRunningAfter(400));
    EXPECT_EQ(bellsSince(terminal, from), c.past > 0 ? 1 : 0) << "once, as the line goes past";
    const std::string shown = pastMark(c.past) + c.prompt + (c.shown.empty() ? c.keys : c.shown);
    EXPECT_EQ(shownRow(terminal, pastMark(c.past) + c.prompt), shown) << "every key is kept";
    terminal.type("\r");
    answer(terminal, c.answer, "");
    answer(terminal, menuPrompt(), "");
    if (c.statement.empty()) continue;
    if (c.answer == listed) {
      expected.insert(expected.end(), {"BEGIN", "DECLARE myportal CURSOR FOR " + c.statement,
                                       "FETCH ALL in myportal", "CLOSE myportal", "END"});
    } else {
      expected.push_back(c.statement);
    }
  }
  terminal.type("7\r");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(), expected);
}

TEST_F(Terminal, ALinePastedTooLongIsRefusedAndUpBringsItBackWhole) {
  server.execute("DROP TABLE IF EXISTS limits; CREATE TABLE limits (n int)");
  const std::string insert = "INSERT INTO limits VALUES (2) --";
  const std::string pasted = insert + repeat("y", 268);  // 300 bytes.
  const std::string prompt = "Enter the INSERT query: ";
  const std::string too_long = "Insert query failed: statement longer than 255 bytes\n";
  useKind({"line editor", true});
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("3\r");
  answer(terminal, prompt, "\x1b[200~" + pasted + "\x1b[201~\r");
  answer(terminal, too_long, "");
  // A paste of several lines is refused and not kept.
  answer(terminal, menuPrompt(), "3\r");
  answer(terminal, prompt, "\x1b[200~INSERT INTO limits VALUES (3)\rSELECT 1\x1b[201~");
  answer(terminal, "Insert query failed: statement spans several lines; nothing was sent\n", "");
  answer(terminal, menuPrompt(), "3\r");
  answer(terminal, prompt, kUp);
  ASSERT_TRUE(terminal.stillRunningAfter(300));
  EXPECT_EQ(shownRow(terminal, pastMark(45) + prompt), pastMark(45) + prompt + pasted)
      << "brought back whole";
  // Keys past the room go in; the bell rang as the line went past, and rings no more.
  const std::size_t from = terminal.output().size();
  terminal.type("zz");
  ASSERT_TRUE(terminal.stillRunningAfter(300));
  EXPECT_EQ(bellsSince(terminal, from), 0);
  EXPECT_EQ(shownRow(terminal, pastMark(47) + prompt), pastMark(47) + prompt + pasted + "zz");
  terminal.type("\r");
  answer(terminal, too_long, "");
  answer(terminal, menuPrompt(), "3\r");
  answer(terminal, prompt, kUp + repeat(kBackspace, 47) + "\r");
  answer(terminal, "INSERT query successful\n", "");
  answer(terminal, menuPrompt(), "7\r");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(), Statements{insert + repeat("y", 223)});
}

// A pasted DELETE whose WHERE lies past the limit, sent as plain keys (a terminal without
// bracketed paste) or typed key by key: it is refused whole, Up brings it back, and once
// shortened it deletes the one row it names.
TEST_F(Terminal, ALinePastTheLimitComesBackWholeWithUpAndRunsOnceShortened) {
  const std::string line = "DELETE FROM t" + std::string(250, ' ') + "WHERE v = 'row3'";
  const std::string shortened = "DELETE FROM t" + std::string(220, ' ') + "WHERE v = 'row3'";
  const std::string prompt = "Enter the DELETE query: ";
  const struct {
    const char* label;
    bool at_menu;  // Typed behind the number on the menu's line, else at the DELETE prompt.
    bool key_by_key;
  } cases[] = {{"the menu's line, one write", true, false},
               {"the menu's line, key by key", true, true},
               {"the DELETE prompt, one write", false, false},
               {"the DELETE prompt, key by key", false, true}};
  useKind({"line editor", true});
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.execute(
        "DROP TABLE IF EXISTS t; CREATE TABLE t (v text);"
        "INSERT INTO t SELECT 'row' || n FROM generate_series(1, 5) n");
    const std::string typed = c.at_menu ? "5 " + line : line;
    const std::string shown_prompt = c.at_menu ? kEditedMenuPrompt : prompt;
    if (!c.at_menu) {
      terminal.type("5\r");
      answer(terminal, prompt, "");
    }
    if (c.key_by_key) {
      terminal.typeSlowly(typed + "\r", 2);
    } else {
      terminal.type(typed + "\r");
    }
    answer(terminal, "Delete query failed: statement longer than 255 bytes\n", "");
    answer(terminal, menuPrompt(), "");
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM t"), "5") << "nothing was deleted";
    if (!c.at_menu) {
      terminal.type("5\r");
      answer(terminal, prompt, "");
    }
    terminal.type(kUp);
    ASSERT_TRUE(terminal.stillRunningAfter(300));
    const std::string marked_prompt = pastMark(24) + shown_prompt;
    EXPECT_EQ(shownRow(terminal, marked_prompt), marked_prompt + typed)
        << "Up brings back the whole line";
    // Thirty of the blanks go; the WHERE stays.
    const std::size_t blank = typed.find("FROM t") + 6;
    terminal.type(kHome + repeat(kRight, static_cast<int>(blank)) + repeat(kDelete, 30) + "\r");
    answer(terminal, "DELETE query successful\n", "");
    answer(terminal, menuPrompt(), "");
    EXPECT_EQ(server.queryValue("SELECT string_agg(v, ',' ORDER BY v) FROM t"),
              "row1,row2,row4,row5");
  }
  terminal.type("7\r");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(), Statements(4, shortened));
}

// Bytes that the locale's encoding cannot decode, as a terminal sending Latin-1 to a UTF-8
// locale sends them: each is kept with what follows it, and the line is refused and comes
// back with Up as it was. At the menu the line is refused whole, as one is at a prompt.
TEST_F(Terminal, ALineHoldingBytesTheLocaleCannotDecodeIsRefusedAndComesBackWithUp) {
  server.execute("DROP TABLE IF EXISTS bytes; CREATE TABLE bytes (t text)");
  const struct {
    const char* label;
    std::string text;  // Between the quotes of the INSERT.
    const char* byte;
  } cases[] = {{"Latin-1 \u00e9 between letters", "caf\xe9s", "0xE9"},
               {"FF FE", "\xff\xfe", "0xFF"},
               {"an encoded surrogate", "\xed\xa0\x80", "0xED"},
               {"a character cut at the line's end", "x') --\xe6\x97", "0xE6"}};
  const std::string prompt = "Enter the INSERT query: ";
  const struct {
    const char* label;
    const char* lc_all;
  } locales[] = {{"UTF-8 locale", "C.UTF-8"}, {"C locale", "C"}};
  for (const auto& locale : locales) {
    useKind({"line editor", true});
    env["LC_ALL"] = locale.lc_all;
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    for (const auto& c : cases) {
      for (const bool at_menu : {false, true}) {
        SCOPED_TRACE(std::string(locale.label) + ", " + c.label +
                     (at_menu ? ", the menu's line" : ", the INSERT prompt"));
        const std::string line = (at_menu ? "3 " : "") + "INSERT INTO bytes VALUES ('"s + c.text +
                                 (c.text.find('\'') == std::string::npos ? "')" : "");
        const std::string refusal =
            (at_menu ? "" : "Insert query failed: ") + "the line holds byte "s + c.byte +
            ", which is not UTF-8; the terminal may send another encoding than the locale "
            "(LANG) names; nothing was sent\n";
        const std::string shown_prompt = at_menu ? kEditedMenuPrompt : prompt;
        if (!at_menu) {
          terminal.type("3\r");
          answer(terminal, prompt, "");
        }
        terminal.type(line + "\r");
        answer(terminal, refusal, "");
        // The row of the line, whatever form the editor shows the bytes in.
        const std::string row_start = shown_prompt + line.substr(0, line.find('('));
        const std::string typed_row = shownRow(terminal, row_start);
        EXPECT_FALSE(typed_row.empty()) << terminal.output();
        if (c.text == "caf\xe9s") {
          EXPECT_EQ(typed_row.substr(typed_row.size() - 3), "s')") << "what follows is kept";
        }
        // Up brings the line back as it was: shown the same, and refused for the same byte.
        answer(terminal, menuPrompt(), "");
        if (!at_menu) {
          terminal.type("3\r");
          answer(terminal, prompt, "");
        }
        terminal.type(kUp);
        ASSERT_TRUE(terminal.stillRunningAfter(300));
        EXPECT_EQ(shownRow(terminal, row_start), typed_row);
        terminal.type("\r");
        answer(terminal, refusal, "");
        answer(terminal, menuPrompt(), "");
      }
    }
    // Ctrl-R finds such a line; its prompt shows the byte as a question mark.
    terminal.type("3\r");
    answer(terminal, prompt,
           "\x12"
           "caf");
    ASSERT_TRUE(terminal.stillRunningAfter(300));
    const std::string search = "[INSERT INTO bytes VALUES ('caf?s')] search: ";
    EXPECT_EQ(shownRow(terminal, search), search + "caf");
    terminal.type("\x07"s + kCtrlD);
    answer(terminal, menuPrompt(), "");
    // Characters the locale decodes are kept as typed.
    terminal.type("3 INSERT INTO bytes VALUES ('\u00e9\u65e5\U0001F600')\r");
    answer(terminal, "INSERT query successful\n", "");
    answer(terminal, menuPrompt(), "7\r");
    EXPECT_EQ(terminal.finish(), 1);
  }
  EXPECT_EQ(sent(), Statements(2, "INSERT INTO bytes VALUES ('\u00e9\u65e5\U0001F600')"));
  EXPECT_EQ(server.queryValue("SELECT string_agg(t, ',') FROM bytes"),
            "\u00e9\u65e5\U0001F600,\u00e9\u65e5\U0001F600");
}

TEST_F(Terminal, ALineEndTypedBehindCtrlVIsRefusedAsALineOfSeveralLines) {
  const std::string spans =
      "Insert query failed: statement spans several lines; nothing was sent\n";
  const struct {
    const char* label;
    const char* choice;  // Typed at the menu first; empty: the line is typed at the menu.
    std::string keys;
    std::string refusal;
  } cases[] = {
      {"Ctrl-V Ctrl-J at a prompt", "3\r", "INSERT INTO t VALUES (1)\x16\nSELECT 1\r", spans},
      {"Ctrl-V Ctrl-M at a prompt", "3\r", "INSERT INTO t VALUES (1)\x16\rSELECT 1\r", spans},
      {"Ctrl-V Ctrl-J on the menu's line", "", "3 INSERT INTO t VALUES (1)\x16\nSELECT 1\r",
       kSelectionSpansLines},
  };
  useKind({"line editor", true});
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (*c.choice != '\0') {
      terminal.type(c.choice);
      answer(terminal, "Enter the INSERT query: ", "");
    }
    terminal.type(c.keys);
    answer(terminal, c.refusal, "");
    answer(terminal, menuPrompt(), "");
  }
  terminal.type("7\r");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(), Statements{});
}

TEST_F(Terminal, CtrlCEndsTheLineBeingTypedWithAMark) {
  const std::string typed = "INSERT INTO t VALUES (1)";
  const struct {
    const char* label;
    const char* choice;  // Typed at the menu first; empty: the line is typed at the menu.
    std::string prompt;
    std::string line;
  } cases[] = {{"the menu", "", kEditedMenuPrompt, "3 " + typed},
               {"a prompt", "3\r", "Enter the INSERT query: ", typed}};
  useKind({"line editor", true});
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (*c.choice != '\0') {
      terminal.type(c.choice);
      answer(terminal, c.prompt, "");
    }
    // The cursor inside the line: the mark goes behind its end.
    terminal.type(c.line + kLeft + kLeft);
    ASSERT_TRUE(terminal.stillRunningAfter(300));
    terminal.type(kCtrlC);
    answer(terminal, menuPrompt(), "");
    EXPECT_EQ(shownRow(terminal, c.prompt + c.line), c.prompt + c.line + "^C");
  }
  terminal.type("7\r");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(sent(), Statements{});
}

TEST_F(Terminal, EveryTextStartsALineOfItsOwn) {
  const struct {
    const char* label;
    bool edited;
    bool echo;  // The terminal echoes in its line mode.
  } terminals[] = {{"line mode, no echo", false, false},
                   {"line mode, echoing", false, true},
                   {"line editor", true, false}};
  const std::string rolled_back =
      "the open transaction was rolled back; nothing of it was committed\n";
  for (const auto& t : terminals) {
    SCOPED_TRACE(t.label);
    useKind({t.label, t.edited});
    {
      TerminalProcess terminal(pgmenuCommand(), env, t.echo);
      connect(terminal);
      // A table and a success text behind a statement given on the menu's line.
      terminal.type("2 SELECT 'x' AS v\n");
      answer(terminal, "v              \n\nx", "");
      EXPECT_TRUE(lastOnARowOfItsOwn(terminal.output(), "v              \n"));
      answer(terminal, menuPrompt(), "3 BEGIN\n");
      answer(terminal, "INSERT query successful\n", "");
      EXPECT_TRUE(lastOnARowOfItsOwn(terminal.output(), "INSERT query successful\n"));
      // Behind a line typed at the prompt, the table follows it at once.
      answer(terminal, menuPrompt(), "2\n");
      answer(terminal, "Enter the SELECT query: ", "SELECT 'y' AS w\n");
      answer(terminal, "w              \n\ny", "");
      EXPECT_TRUE(lastOnARowOfItsOwn(terminal.output(), "w              \n"));
      if (t.echo) {
        EXPECT_NE(terminal.output().find("Enter the SELECT query: SELECT 'y' AS w\nw  "),
                  std::string::npos)
            << "no empty line after the echoed Enter";
      }
      // Ctrl-D at the menu, with the transaction open.
      answer(terminal, menuPrompt(), kCtrlD);
      EXPECT_EQ(terminal.finish(), 1);
      EXPECT_TRUE(lastOnARowOfItsOwn(terminal.output(), rolled_back)) << terminal.output();
    }
    {
      // SIGTERM while a statement is typed: the line is ended before pgmenu ends.
      useKind({t.label, t.edited});
      TerminalProcess terminal(pgmenuCommand(), env, t.echo);
      connect(terminal);
      terminal.type("4\n");
      answer(terminal, "Enter the UPDATE query: ", "UPDATE t SET");
      ASSERT_TRUE(terminal.stillRunningAfter(300));
      terminal.sendSignal(SIGTERM);
      EXPECT_EQ(terminal.finish(), 128 + SIGTERM);
      EXPECT_TRUE(endsAtALineStart(terminal.output())) << terminal.output();
      if (t.edited || t.echo) {
        EXPECT_EQ(shownRow(terminal, "Enter the UPDATE query: "),
                  "Enter the UPDATE query: UPDATE t SET");
      }
    }
  }
}

TEST_F(Terminal, RowsAtACommandPromptAreSaidNotToBeShownAndWhatChangedStands) {
  server.execute("DROP TABLE IF EXISTS log; CREATE TABLE log (t text)");
  const std::string cte = "WITH x AS (INSERT INTO log VALUES ('cte') RETURNING *) SELECT * FROM x";
  const std::string report =
      "Insert query failed: the statement ran and returned rows, which this choice does not "
      "show; what it changed stands\n";
  for (const Kind& kind : kBothKinds) {
    SCOPED_TRACE(kind.label);
    useKind(kind);
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type("3 " + cte + "\n");
    answer(terminal, report, "");
    EXPECT_TRUE(lastOnARowOfItsOwn(terminal.output(), report));
    answer(terminal, menuPrompt(), "7\n");
    EXPECT_EQ(terminal.finish(), 1);
  }
  // Through a pipe: the failure format with libpq's empty error text, no line end.
  const Outcome piped = run("1\n3 " + cte + "\n7\n");
  EXPECT_EQ(piped.err, "Insert query failed: ");
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(server.queryValue("SELECT count(*) FROM log"), "3") << "each run inserted its row";
}

// A column as the listing lays it out: `text`, then blanks up to 15 terminal columns, where
// `text` takes `columns` of them.
std::string column(const std::string& text, std::size_t columns) {
  // The test for fewer than 15 comes first because the numbers are unsigned: for the 16 columns of
  // the mallory value, 15 - 16 would wrap to a huge count. Longer texts are not cut and get no
  // blank.
  return text + std::string(columns < 15 ? 15 - columns : 0, ' ');
}
// Takes one column per byte, which holds for the ASCII texts passed to it. A tab counts as one
// column, so tab\there takes 8 and gets 7 blanks.
std::string column(const std::string& text) { return column(text, text.size()); }

// A table whose values and a column name try to steer the terminal: erase the row above,
// retitle the window, fill the clipboard, make the terminal type an answer.
class ControlCharacters : public Terminal {
 protected:
  struct Value {
    std::string sent;   // As the server sends it.
    std::string shown;  // As a terminal is given it.
    // The columns the padding counts for `sent`, where a control character counts as one. For the
    // value with U+009B that is 4, although its UTF-8 form has 5 bytes, so the size of the string
    // would not do.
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
      {"tab\there", "tab\\there", 8},       // At a terminal, the columns stay in place.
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
  // The listing as written at a terminal, starting below the prompt's line, or to a pipe.
  std::string listing(bool at_terminal) const {
    std::string out = at_terminal ? "\nEnter the SELECT query: \n" : "\nEnter the SELECT query: ";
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
  EXPECT_NE(out.find("\nEnter the ALTER query: \nNOTICE:  look\\x1B]0;owned\\x07 here\n"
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
  // The same three commands through a pipe. Notice and error are expected on the error stream and
  // the listing on the output, with the control bytes untouched.
  const Outcome outcome = run(std::string("1\n") + kListing + kNotice + kQuotingError + "7\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.out.find(listing(false)), std::string::npos) << outcome;
  EXPECT_EQ(outcome.err,
            "NOTICE:  look\x1b]0;owned\x07 here\n"
            "Insert query failed: ERROR:  invalid input syntax for type integer: \"\x1b[2J\"\n"
            "LINE 1: INSERT INTO why (n) VALUES (E'\\x1b[2J')\n"
            "                                    ^\n");
}

// A server that sends a notice during the handshake, after the authentication and before
// it has said which encoding the session is in: a database name that steers the terminal,
// in a collation warning, or a server made to do it.
TEST_F(ControlCharacters, ANoticeDuringTheConnectIsShownAndNotObeyed) {
  const std::string notice =
      "owned\x1b]0;title\x07\x1b[2J\x1b]52;c;ZWNobyBwd25lZAo=\x07\xc2\x9b"
      "6n end";
  const std::string shown =
      "WARNING:  owned\\x1B]0;title\\x07\\x1B[2J\\x1B]52;c;ZWNobyBwd25lZAo=\\x07\\u009B6n end\n";
  // The expected text is the same for both, since the notice comes before the server has named its
  // encoding and the escaping cannot wait for it.
  for (const char* encoding : {"UTF8", "SQL_ASCII"}) {
    SCOPED_TRACE(encoding);
    const FakeServer fake(notice, encoding);
    env["PGPORT"] = fake.port();
    useKind(kBothKinds[0]);
    {
      // Lives in a block of its own, so the terminal and its process are gone before the piped run
      // connects to the same fake server.
      TerminalProcess terminal(pgmenuCommand(), env);
      connect(terminal);
      terminal.type("7\n");
      EXPECT_EQ(terminal.finish(), 1);
      const std::string& out = terminal.output();
      EXPECT_NE(out.find(shown + "\nConnection successful\n"), std::string::npos) << out;
      for (const std::string& raw : {"\x1b"s, "\x07"s, "\x9b"s}) {
        EXPECT_EQ(out.find(raw), std::string::npos)
            << "byte " << static_cast<int>(raw.back() & 0xFF) << " reached the terminal";
      }
    }
    const Outcome piped = run("1\n7\n");
    // The exact result through a pipe: the menu twice with the success message between, and the
    // notice raw on the error stream, control bytes included.
    EXPECT_EQ(piped, (Outcome{kMenu + "\nConnection successful\n"s + kMenu,
                              "WARNING:  " + notice + "\n", 1}));
  }
}

// Sets `env` for a locale made for the tests with localedef (from the locale source
// `source` and the character map `charmap`), in a folder of the test program's own.
void useMadeLocale(EnvMap& env, const TestServer& server, const std::string& source,
                   const std::string& charmap) {
  const std::string locales = server.directory() + "/locales";
  const std::string name = source + "." + charmap;
  if (!std::filesystem::exists(locales + "/" + name)) {
    std::filesystem::create_directories(locales);
    // Shift JIS puts other characters at two ASCII places (0x5C, 0x7E), of which localedef
    // warns.
    ASSERT_EQ(runCommand({"localedef", "--no-warnings=ascii", "-i", source, "-f", charmap,
                          locales + "/" + name},
                         locales + ".log"),
              0)
        << readFile(locales + ".log");
  }
  env["LOCPATH"] = locales;
  env["LC_ALL"] = name;
}

// Every character of codes 1 to 255 from databases of each encoding class, at UTF-8
// terminals (the C locale is one) and at an 8-bit one, with and without the line editor:
// in a listing, a notice and an error text.
class EveryByte : public Terminal {
 protected:
  static constexpr const char* kDatabases[][2] = {
      {"bytes_utf8", "UTF8"}, {"bytes_latin1", "LATIN1"}, {"bytes_sql_ascii", "SQL_ASCII"}};

  void SetUp() override {
    for (const auto& [name, encoding] : kDatabases) {
      server.execute("DROP DATABASE IF EXISTS "s + name + " WITH (FORCE)");
      server.execute("CREATE DATABASE "s + name + " ENCODING '" + encoding +
                     "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
    }
  }

  // The first fault of `text` as a terminal would take it, or empty: a C0 byte other than
  // tab and line feed, DEL, UTF-8's C1 characters, and a byte 0x80-0x9F, which a UTF-8
  // terminal reads as CSI and the like only outside a character, an 8-bit one anywhere.
  static std::string steering(const std::string& text, bool utf8_terminal) {
    // Read as unsigned, since bytes from 0x80 up would be negative in a signed char and fall under
    // the test for control characters.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = s[i];
      if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F)
        return "C0 or DEL " + std::to_string(c);
      // Must come before the length check below: C2 80 to C2 9F are well-formed sequences and
      // would be skipped there as ordinary characters.
      if (c == 0xC2 && i + 1 < text.size() && s[i + 1] >= 0x80 && s[i + 1] <= 0x9F) {
        return "UTF-8 C1 at " + std::to_string(i);
      }
      // On a terminal of unknown encoding every byte counts by itself. U+00C0 is C3 80 in UTF-8:
      // fine on a UTF-8 terminal, a fault here because of its second byte.
      if (c < 0x80 || !utf8_terminal) {
        if (c >= 0x80 && c <= 0x9F) return "byte " + std::to_string(c) + " at " + std::to_string(i);
        continue;
      }
      const std::size_t bytes = sequenceLength(s + i, text.size() - i);
      // A byte that starts no sequence is a fault only up to 0x9F. A lone LATIN1 letter such as E9
      // may look wrong on a UTF-8 terminal but does not steer it.
      if (bytes == 0 && c <= 0x9F)
        return "stray byte " + std::to_string(c) + " at " + std::to_string(i);
      // Skips the rest of the character, so its later bytes in the range 80 to 9F are not taken
      // for stray ones. The loop's own step adds the last one.
      if (bytes > 0) i += bytes - 1;
    }
    return "";
  }
  // The length of the well-formed UTF-8 sequence of two bytes or more at `s`, or 0.
  static std::size_t sequenceLength(const unsigned char* s, std::size_t left) {
    // C0 and C1 could only begin overlong forms, and F5 and above would lie beyond U+10FFFF, so
    // these lead bytes get 0 like any other byte that starts nothing.
    const std::size_t bytes = s[0] >= 0xC2 && s[0] <= 0xDF   ? 2
                              : s[0] >= 0xE0 && s[0] <= 0xEF ? 3
                              : s[0] >= 0xF0 && s[0] <= 0xF4 ? 4
                                                             : 0;
    // Also stops a sequence cut off at the end of the text, before the loop would read past it.
    if (bytes == 0 || bytes > left) return 0;
    for (std::size_t i = 1; i < bytes; ++i) {
      if ((s[i] & 0xC0) != 0x80) return 0;
    }
    return bytes;
  }
  // The columns `text` takes: a UTF-8 character as wide as libpq says, any other byte one.
  static std::size_t columns(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t total = 0;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t bytes = s[i] >= 0x80 ? sequenceLength(s + i, text.size() - i) : 0;
      if (bytes == 0) {
        ++total;
        ++i;
        continue;
      }
      // libpq gives 2 for a wide character and 0 for a combining one; a negative answer, as for a
      // control character, is counted as one column.
      const int width = PQdsplen(text.c_str() + i, pg_char_to_encoding("UTF8"));
      total += width < 0 ? 1 : static_cast<std::size_t>(width);
      i += bytes;
    }
    return total;
  }
  // The part of `out` from `begin` (found from `from` on) to `end`, or empty.
  static std::string between(const std::string& out, const std::string& begin,
                             const std::string& end, std::size_t from = 0) {
    const std::size_t start = out.find(begin, from);
    if (start == std::string::npos) return "";
    const std::size_t stop = out.find(end, start + begin.size());
    return stop == std::string::npos ? "" : out.substr(start, stop - start);
  }
};

TEST_F(EveryByte, NothingSteersTheTerminalAndTheColumnsStayAligned) {
  const std::string every_character =
      "(SELECT string_agg(chr(n), '') FROM generate_series(1, 255) n)";
  for (const auto& [database, encoding] : kDatabases) {
    for (const char* locale : {"C", "C.UTF-8", "en_US.ISO-8859-1"}) {
      for (const Kind& kind : kBothKinds) {
        SCOPED_TRACE(std::string(encoding) + ", LC_ALL=" + locale + ", " + kind.label);
        useKind(kind);
        env["PGMENU_PAGER"] = "off";  // The table of 255 rows pours out whole.
        env["PGDATABASE"] = database;
        env.erase("LOCPATH");
        env["LC_ALL"] = locale;
        const bool utf8_terminal = std::string(locale) != "en_US.ISO-8859-1";
        if (!utf8_terminal) {
          ASSERT_NO_FATAL_FAILURE(useMadeLocale(env, server, "en_US", "ISO-8859-1"));
        }
        if (!kind.edited) env["TERM"] = "dumb";
        TerminalProcess terminal(pgmenuCommand(), env);
        connect(terminal);
        terminal.type("2 SELECT n, chr(n) AS c, 'x' AS after FROM generate_series(1, 255) n\n");
        answer(terminal, "\n255            ", "");
        answer(terminal, menuPrompt(),
               "6 DO $$BEGIN RAISE NOTICE '%', " + every_character + "; END$$\n");
        answer(terminal, "ALTER query successful\n", "");
        answer(terminal, menuPrompt(),
               "6 DO $$BEGIN RAISE EXCEPTION '%', " + every_character + "; END$$\n");
        answer(terminal, "\nCONTEXT:", "");
        answer(terminal, menuPrompt(), "7\n");
        EXPECT_EQ(terminal.finish(), 1);
        const std::string& out = terminal.output();

        const std::string header = "n              c              after          \n\n";
        // The listing's rows, as the program wrote them (the line editor writes its own
        // sequences around the prompts only).
        const std::size_t start = out.find(header);
        ASSERT_NE(start, std::string::npos) << out;
        std::size_t at = start + header.size();
        for (int n = 1; n <= 255; ++n) {
          const std::size_t end = out.find('\n', at);
          ASSERT_NE(end, std::string::npos) << "row " << n;
          const std::string row = out.substr(at, end - at);
          at = end + 1;
          const std::string number = std::to_string(n);
          EXPECT_EQ(row.substr(0, 15), number + std::string(15 - number.size(), ' '));
          const std::size_t x = row.rfind("x              ");
          ASSERT_NE(x, std::string::npos) << "row " << n << ": " << row;
          EXPECT_EQ(columns(row.substr(0, x)), 30u) << "row " << n << ": " << row;
        }
        EXPECT_EQ(steering(out.substr(start, at - start), utf8_terminal), "");
        const std::string notice = between(out, "NOTICE:  ", "\nALTER query successful\n");
        ASSERT_FALSE(notice.empty()) << out;
        EXPECT_EQ(steering(notice, utf8_terminal), "");
        const std::string error = between(out, "Alter query failed: ERROR:  ", "\nCONTEXT:");
        ASSERT_FALSE(error.empty()) << out;
        EXPECT_EQ(steering(error, utf8_terminal), "");
        EXPECT_NE(error.find("~\\x7F"), std::string::npos) << error;
      }
    }
  }
}

// The SET statements this test's pgmenu sent.
std::vector<std::string> encodingStatements(const std::vector<std::string>& statements) {
  std::vector<std::string> found;
  std::copy_if(statements.begin(), statements.end(), std::back_inserter(found),
               [](const std::string& statement) { return statement.rfind("SET ", 0) == 0; });
  return found;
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
    // The table is made through pgmenu itself, whose PGDATABASE now names the new database. Status
    // 1 is the normal end with choice 7.
    ASSERT_EQ(run("1\n6 CREATE TABLE words (w text)\n7\n").status, 1);
  }
  // The client encoding of pgmenu's session at a terminal.
  std::string encodingAtTheTerminal() const {
    const std::string header = "e              \n\n";
    TerminalProcess terminal(pgmenuCommand(), env);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(terminal.waitForOutput(kMenu)) << terminal.output();
    terminal.type("1\n");
    EXPECT_TRUE(terminal.waitForOutput("Connection successful\n"s + kMenu)) << terminal.output();
    terminal.type("2 SELECT current_setting('client_encoding') AS e\n");
    EXPECT_TRUE(terminal.waitForOutput(header)) << terminal.output();
    // Searches from the header on: the menus written before the listing would otherwise satisfy
    // the wait at once.
    EXPECT_TRUE(terminal.waitForOutput(kMenu, terminal.output().find(header))) << terminal.output();
    terminal.type("7\n");
    EXPECT_EQ(terminal.finish(), 1);
    const std::string& out = terminal.output();
    const std::size_t rows = out.find(header) + header.size();
    // When the header is missing, find() gives npos, and adding the header's 17 characters wraps
    // round to 16. The sum is then smaller than the header, which is how the failure is noticed.
    // Otherwise the value runs up to the first padding blank.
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
  EXPECT_EQ(encodingStatements(sent()), Statements{})
      << "the encoding goes with the start-up, not as a statement";

  // Through a pipe the session keeps the database's encoding: the letter is LATIN1's one
  // byte for U+00E9.
  const Outcome piped =
      run("1\n2 SELECT w, length(w) AS n, current_setting('client_encoding') AS e FROM words\n7\n");
  EXPECT_NE(piped.out.find("\n\ncaf\xe9           4              LATIN1         \n"),
            std::string::npos)
      << piped;
}

TEST_F(TerminalEncoding, AnEncodingTheServerCannotConvertToLeavesTheDatabasesWithAWarning) {
  // A KOI8-R terminal: the server converts KOI8R to and from UTF8 and the Cyrillic code
  // pages, not LATIN1, and refuses the start-up that asks for it.
  ASSERT_NO_FATAL_FAILURE(useMadeLocale(env, server, "ru_RU", "KOI8-R"));
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("2 SELECT current_setting('client_encoding') AS e, 'caf' || chr(233) AS w\n");
  answer(terminal, "e              w              \n\n", "");
  answer(terminal, kMenu, "7\n");
  EXPECT_EQ(terminal.finish(), 1);
  const std::string warning =
      "Warning: the server cannot use the terminal's encoding, KOI8R, with this database; "
      "text is shown as the database's encoding, LATIN1\n";
  const std::string& out = terminal.output();
  EXPECT_NE(out.find(warning + "\nConnection successful\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(warning), out.rfind(warning)) << "the warning is given once";
  EXPECT_EQ(out.find("FATAL"), std::string::npos) << "the refused start-up is not reported";
  EXPECT_NE(out.find("\n\nLATIN1         caf\xe9           \n"), std::string::npos) << out;
  EXPECT_EQ(encodingStatements(sent()), Statements{});
}

// Through PgBouncer, which takes the start-up's client_encoding and sets it on the server
// connection it lends the session.
TEST_F(TerminalEncoding, ThroughPgBouncerTheStartUpsEncodingHolds) {
  const PgBouncer bouncer(server, 1);
  env["PGPORT"] = bouncer.port();
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("3 INSERT INTO words VALUES ('caf\u00e9')\n");
  answer(terminal, "INSERT query successful\n"s + kMenu,
         "2 SELECT w, length(w) AS n, current_setting('client_encoding') AS e FROM words\n");
  answer(terminal, "\n\ncaf\u00e9           4              UTF8           \n", "");
  answer(terminal, kMenu, "7\n");
  EXPECT_EQ(terminal.finish(), 1);
}

TEST_F(TerminalEncoding, PgClientEncodingWins) {
  const struct {
    const char* chosen;
    const char* session;
  } cases[] = {{nullptr, "UTF8"}, {"LATIN1", "LATIN1"}, {"SQL_ASCII", "SQL_ASCII"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen != nullptr ? c.chosen : "unset");
    if (c.chosen != nullptr) env["PGCLIENTENCODING"] = c.chosen;
    EXPECT_EQ(encodingAtTheTerminal(), c.session);
  }
  EXPECT_EQ(encodingStatements(sent()), Statements{});
}

// A board with no locale set: its C locale is taken as a UTF-8 terminal, with databases of
// each kind.
class CLocale : public Terminal {
 protected:
  static constexpr const char* kDatabases[][2] = {
      {"c_utf8", "UTF8"}, {"c_latin1", "LATIN1"}, {"c_sql_ascii", "SQL_ASCII"}};
  void SetUp() override {
    for (const auto& [name, encoding] : kDatabases) {
      server.execute("DROP DATABASE IF EXISTS "s + name + " WITH (FORCE)");
      server.execute("CREATE DATABASE "s + name + " ENCODING '" + encoding +
                     "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
    }
  }
};

TEST_F(CLocale, WhatIsTypedIsStoredAndListedAsTyped) {
  const struct {
    const char* label;
    const char* lc_all;  // Null: unset.
    const char* lang;
  } locales[] = {{"LANG unset, LC_ALL=C", "C", nullptr},
                 {"a LANG naming a locale not installed", nullptr, "xx_XX.UTF-8"}};
  // The rows of `2 SELECT w, chr(155) || chr(233) AS c, ...`: the C1 character, and in
  // SQL_ASCII the bytes that are no UTF-8, written out.
  const std::string utf8_rows =
      "caf\u00e9           \\u009B\u00e9        UTF8           \n"
      "caf\u00e9 \u65e5\u672c      \\u009B\u00e9        UTF8           \n";
  const struct {
    const char* database;
    std::string second_insert;  // What the insert of 'café 日本' answers.
    std::string rows;
  } databases[] = {
      {"c_utf8", "INSERT query successful\n", utf8_rows},
      {"c_latin1",
       "Insert query failed: ERROR:  character with byte sequence 0xe6 0x97 0xa5 in encoding "
       "\"UTF8\" has no equivalent in encoding \"LATIN1\"\n",
       "caf\u00e9           \\u009B\u00e9        UTF8           \n"},
      {"c_sql_ascii", "INSERT query successful\n",
       "caf\u00e9           \\x9B\\xE9       SQL_ASCII      \n"
       "caf\u00e9 \u65e5\u672c      \\x9B\\xE9       SQL_ASCII      \n"},
  };
  for (const auto& locale : locales) {
    for (const auto& database : databases) {
      for (const Kind& kind : kBothKinds) {
        SCOPED_TRACE(std::string(locale.label) + ", " + database.database + ", " + kind.label);
        useKind(kind);
        env.erase("LC_ALL");
        env.erase("LANG");
        if (locale.lc_all != nullptr) env["LC_ALL"] = locale.lc_all;
        if (locale.lang != nullptr) env["LANG"] = locale.lang;
        env["PGDATABASE"] = database.database;
        ASSERT_EQ(run("1\n6 DROP TABLE IF EXISTS words\n6 CREATE TABLE words (w text)\n7\n").status,
                  1);
        TerminalProcess terminal(pgmenuCommand(), env);
        connect(terminal);
        terminal.type("3 INSERT INTO words VALUES ('caf\u00e9')\n");
        answer(terminal, "INSERT query successful\n", "");
        answer(terminal, menuPrompt(), "3 INSERT INTO words VALUES ('caf\u00e9 \u65e5\u672c')\n");
        answer(terminal, database.second_insert, "");
        answer(terminal, menuPrompt(),
               "2 SELECT w, chr(155) || chr(233) AS c, current_setting('client_encoding') AS e "
               "FROM words ORDER BY w\n");
        answer(terminal, "c              e              \n\n" + database.rows, "");
        answer(terminal, menuPrompt(), "7\n");
        EXPECT_EQ(terminal.finish(), 1);
      }
    }
  }
}

// Where the session's encoding and the terminal's differ, the stricter rules hold: the
// value that makes C2 9B (CSI at a UTF-8 terminal) is written out in a listing and in a
// notice.
TEST_F(Terminal, TheStricterOfTheSessionsAndTheTerminalsEncodingHolds) {
  server.execute("DROP DATABASE IF EXISTS strict_sql_ascii WITH (FORCE)");
  server.execute(
      "CREATE DATABASE strict_sql_ascii ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' "
      "TEMPLATE template0");
  // U+00C2 U+203A, which WIN1252 gives as C2 9B; in SQL_ASCII the bytes themselves.
  const std::string csi = "chr(194) || chr(8250) || '2J'";
  const std::string csi_bytes = "chr(194) || chr(155) || '2J'";
  const struct {
    const char* label;
    const char* database;
    const char* pgclientencoding;
    bool latin1_terminal;
    std::string set;    // A statement typed first, or empty.
    std::string value;  // The value, as SQL.
    std::string shown;
  } cases[] = {
      {"PGCLIENTENCODING=WIN1252 at a UTF-8 terminal", "postgres", "WIN1252", false, "", csi,
       "\\u009B2J"},
      {"a typed SET client_encoding TO 'WIN1252'", "postgres", nullptr, false,
       "6 SET client_encoding TO 'WIN1252'\n", csi, "\\u009B2J"},
      {"a SQL_ASCII database and a typed SET client_encoding TO 'BIG5'", "strict_sql_ascii",
       nullptr, false, "6 SET client_encoding TO 'BIG5'\n", csi_bytes, "\\u009B2J"},
      {"PGCLIENTENCODING=UTF8 at an ISO-8859-1 terminal", "postgres", "UTF8", true, "",
       "chr(219) || '2J'", "\\xC3\\x9B2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    useKind(kBothKinds[0]);
    env["PGDATABASE"] = c.database;
    env["LC_ALL"] = "C.UTF-8";
    env.erase("LOCPATH");
    env.erase("PGCLIENTENCODING");
    if (c.pgclientencoding != nullptr) env["PGCLIENTENCODING"] = c.pgclientencoding;
    if (c.latin1_terminal) {
      ASSERT_NO_FATAL_FAILURE(useMadeLocale(env, server, "en_US", "ISO-8859-1"));
    }
    TerminalProcess terminal(pgmenuCommand(), env);
    connect(terminal);
    terminal.type(c.set);
    if (!c.set.empty()) answer(terminal, "ALTER query successful\n"s + kMenu, "");
    terminal.type("2 SELECT " + c.value + " AS v\n");
    answer(terminal, "v              \n\n" + c.shown + " ", "");
    answer(terminal, kMenu, "6 DO $$BEGIN RAISE NOTICE '%', " + c.value + "; END$$\n");
    answer(terminal, "NOTICE:  " + c.shown + "\n", "");
    answer(terminal, kMenu, "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    const std::string& out = terminal.output();
    EXPECT_EQ(out.find(c.latin1_terminal ? "\x9b" : "\xc2\x9b"), std::string::npos) << out;
  }
}

// A server that announces an encoding of its own in a ParameterStatus, whatever the
// start-up asked for: its texts are still shown by the UTF-8 terminal's rules.
TEST_F(Terminal, AServerAnnouncingBig5IsShownByTheTerminalsRules) {
  const FakeServer fake("hello", "BIG5",
                        "\xc2\x9b"
                        "2J after");
  env["PGPORT"] = fake.port();
  env["LC_ALL"] = "C.UTF-8";
  TerminalProcess terminal(pgmenuCommand(), env);
  connect(terminal);
  terminal.type("6 SET x\n");
  answer(terminal, "WARNING:  \\u009B2J after\n", "");
  answer(terminal, kMenu, "7\n");
  EXPECT_EQ(terminal.finish(), 1);
  EXPECT_EQ(terminal.output().find("\xc2\x9b"), std::string::npos) << terminal.output();
}

// At an EUC terminal the bytes 0x80-0x9F but SS2 and SS3 belong to no character and are
// written out: in a notice a server sends during the handshake, and in a row of a
// SQL_ASCII database, which passes its bytes unconverted. Shift JIS takes 0x81-0x9F as
// lead bytes of letters: at a Shift JIS terminal they are shown as they are.
TEST_F(Terminal, EucsC1BytesAreWrittenOutAndShiftJisLeadBytesAreLetters) {
  server.execute("DROP DATABASE IF EXISTS c1_sql_ascii WITH (FORCE)");
  server.execute(
      "CREATE DATABASE c1_sql_ascii ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' "
      "TEMPLATE template0");
  // CSI and NEL between letters: EUC-JP's A4 A2, and SS2's half-width katakana 8E B1.
  const std::string euc_value =
      "chr(155) || '2J' || chr(133) || chr(164) || chr(162) || "
      "chr(142) || chr(177)";
  const std::string euc_shown = "\\x9B2J\\x85\xa4\xa2\x8e\xb1";
  // Shift JIS's 82 A0 and 93 FA.
  const std::string sjis_value = "chr(130) || chr(160) || chr(147) || chr(250)";
  const std::string sjis_shown = "\x82\xa0\x93\xfa";
  const struct {
    const char* label;
    const char* charmap;
    std::string value;  // A row's value, as SQL; empty for a notice of a fake server.
    std::string shown;
    std::string raw;  // What must not reach the terminal.
  } cases[] = {
      {"a handshake notice at an EUC-JP terminal", "EUC-JP", "", "WARNING:  " + euc_shown + "\n",
       "\x9b"},
      {"a SQL_ASCII row at an EUC-JP terminal", "EUC-JP", euc_value, euc_shown, "\x9b"},
      {"a SQL_ASCII row at an EUC-KR terminal", "EUC-KR", euc_value, euc_shown, "\x85"},
      {"a SQL_ASCII row at a Shift JIS terminal", "SHIFT_JIS", sjis_value, sjis_shown, "\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    useKind(kBothKinds[0]);
    env.erase("PGCLIENTENCODING");
    ASSERT_NO_FATAL_FAILURE(useMadeLocale(
        env, server, std::string(c.charmap) == "EUC-KR" ? "ko_KR" : "ja_JP", c.charmap));
    std::unique_ptr<FakeServer> fake;
    if (c.value.empty()) {
      fake = std::make_unique<FakeServer>(
          "\x9b"
          "2J\x85\xa4\xa2\x8e\xb1",
          "EUC_JP");
      env["PGPORT"] = fake->port();
    } else {
      env["PGPORT"] = server.port();
      env["PGDATABASE"] = "c1_sql_ascii";
    }
    TerminalProcess terminal(pgmenuCommand(), env);
    if (c.value.empty()) {
      answer(terminal, kMenu, "1\n");
      answer(terminal, c.shown + "\nConnection successful\n", "");
    } else {
      connect(terminal);
      terminal.type("2 SELECT " + c.value + " AS v\n");
      answer(terminal, "v              \n\n" + c.shown, "");
    }
    answer(terminal, kMenu, "7\n");
    EXPECT_EQ(terminal.finish(), 1);
    EXPECT_EQ(terminal.output().find(c.raw), std::string::npos) << terminal.output();
  }
}

}  // namespace
