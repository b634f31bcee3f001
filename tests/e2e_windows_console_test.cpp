// pgmenu.exe in a Windows console: Wine's conhost on a pseudo-terminal, as a person at a
// console meets it. Ctrl-C cancels on the server, a pasted block runs nothing, type-ahead
// is kept or dropped as the reading rules say, what the server sends is shown written out,
// and the console's code page names the session's encoding. Also two sessions at once,
// through pipes, each ending at 7. Run by scripts/cross-test windows; PGMENU_BINARY is the
// unpacked pgmenu.exe and PGMENU_WINE Wine's 64-bit loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_test.h"
#include "support/screen.h"
#include "support/tcp_forwarder.h"
#include "support/terminal_process.h"

namespace {

using std::string_literals::operator""s;

constexpr char kCtrlC[] = "\x03";
constexpr char kMenuPrompt[] = "Please enter your selection (1 - 7):";
constexpr char kConnected[] = "Connection successful";
constexpr char kCanceled[] = "ERROR:  canceling statement due to user request";
constexpr char kSpansLines[] = "spans several lines";

std::string wineLoader() {
  const char* wine = std::getenv("PGMENU_WINE");
  return wine != nullptr && *wine ? wine : "/usr/lib/wine/wine64";
}
std::string wineServer() {
  std::string loader = wineLoader();
  return loader.substr(0, loader.rfind('/') + 1) + "wineserver64";
}

// The suite's own Wine prefix, made before the first case and removed after the last. Its
// server is started persistent, and Wine's services by a program of the suite's own: Wine's
// server and the services it starts keep the standard error of the program that started
// them, so a pgmenu.exe that did would seem not to end while any other Wine program runs.
class WinePrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    char dir[] = "/tmp/pgmenu-wine-console-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    const std::string log = dir_ + "/wine.log";
    setenv("WINEPREFIX", (dir_ + "/prefix").c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    ASSERT_EQ(runCommand({"timeout", "180", wineLoader(), "wineboot", "-i"}, log), 0)
        << "making the Wine prefix (wineboot -i, 180 s at most): " << readFile(log);
    ASSERT_EQ(runCommand({"timeout", "60", wineServer(), "-w"}, log), 0)
        << "waiting for Wine to write the prefix out (wineserver -w, 60 s at most): "
        << readFile(log);
    ASSERT_EQ(runCommand({"timeout", "60", wineServer(), "-p"}, log), 0)
        << "starting Wine's server (60 s at most): " << readFile(log);
    ASSERT_EQ(runCommand({"timeout", "120", wineLoader(), "cmd", "/c", "exit"}, log), 0)
        << "starting Wine's services (120 s at most): " << readFile(log);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    runCommand({"timeout", "60", wineServer(), "-k"}, "/dev/null");
    runCommand({"rm", "-rf", dir_}, "/dev/null");
  }

 private:
  std::string dir_;
};

// The Windows path of a file of this machine, through Wine's drive Z:.
std::string windowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

class WindowsConsole : public EndToEndTest {
 protected:
  void TearDown() override {
    server.execute(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + app +
        "'");
  }

  // Starts pgmenu.exe in a console of its own, at code page `code_page` (0: Wine's own,
  // 437), and waits until the console reads keys and the menu is shown.
  void start(int code_page = 0) {
    const std::string exe = pgmenuCommand().back();
    std::vector<std::string> argv = {wineLoader(), exe};
    if (code_page != 0) {
      argv = {wineLoader(), "cmd", "/c",
              "chcp " + std::to_string(code_page) + " >nul & " + windowsPath(exe)};
    }
    // Wine reads and writes the terminal in the encoding of the Unix locale: a UTF-8 one,
    // as a person's terminal is.
    env["LC_ALL"] = "C.UTF-8";
    console_ = std::make_unique<TerminalProcess>(argv, env);
    ASSERT_TRUE(console_->waitForRawMode())
        << "the console host did not take the terminal within the time-out: " << shown();
    ASSERT_TRUE(waitShown(kMenuPrompt));
  }
  TerminalProcess& console() { return *console_; }
  std::string shown() const { return console_ ? screenText(console_->output()) : ""; }
  // Waits until the screen shows `text` `times` times; on time-out or end, the failure
  // names what was awaited and holds the screen.
  ::testing::AssertionResult waitShown(const std::string& text, std::size_t times = 1) {
    if (console_->waitUntil([&](const std::string& output) {
          return occurrences(screenText(output), text) >= times;
        })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "awaited \"" << text << "\" shown " << times << " time(s) within "
           << testTimeoutSeconds() << " s; the screen:\n"
           << shown();
  }
  static std::size_t occurrences(const std::string& in, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) {
      ++count;
    }
    return count;
  }
  std::size_t menus() const { return occurrences(shown(), kMenuPrompt); }
  // Types `keys` as one write; a line end is the Enter key (CR).
  void type(std::string keys) const {
    std::replace(keys.begin(), keys.end(), '\n', '\r');
    console_->type(keys);
  }
  // Types a line and waits for the menu that follows it.
  void choose(const std::string& line) {
    const std::size_t before = menus();
    type(line + "\n");
    ASSERT_TRUE(waitShown(kMenuPrompt, before + 1));
  }
  // Connects and waits for the menu; a failed connect fails the test at once.
  void connect() {
    const std::size_t before = menus();
    type("1\n");
    ASSERT_TRUE(console_->waitUntil([&](const std::string& output) {
      const std::string screen = screenText(output);
      return occurrences(screen, kMenuPrompt) > before ||
             screen.find("Press enter to exit.") != std::string::npos;
    })) << "awaited the menu or \"Press enter to exit.\" after choice 1; the screen:\n"
        << shown();
    ASSERT_NE(shown().find(kConnected), std::string::npos) << shown();
  }
  // Ends with 7 and checks the status.
  void exitWith7() {
    type("7\n");
    EXPECT_EQ(console_->finish(), 1)
        << "awaited pgmenu's end with status 1 after 7 within " << testTimeoutSeconds()
        << " s (-1: it did not end); the screen:\n"
        << shown();
  }

 private:
  std::unique_ptr<TerminalProcess> console_;
};

constexpr char kFetching[] = "state = 'active' AND query = 'FETCH ALL in myportal'";

TEST_F(WindowsConsole, CtrlCCancelsAListingOnTheServerAndTheMenuComesBack) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::size_t before = menus();
  type("2 SELECT pg_sleep(600)\n");
  ASSERT_TRUE(backendsAre(kFetching))
      << "awaited this session's backend with " << kFetching << "; the screen:\n"
      << shown();
  type(kCtrlC);
  ASSERT_TRUE(waitShown("FETCH ALL failed: "s + kCanceled));
  ASSERT_TRUE(waitShown(kMenuPrompt, before + 1));
  EXPECT_TRUE(backendsAre("state = 'idle'")) << "the backend is idle, the session goes on";
  ASSERT_NO_FATAL_FAILURE(choose("2 SELECT 'after' AS next"));
  EXPECT_NE(shown().find("\nafter"), std::string::npos) << shown();
  exitWith7();
}

TEST_F(WindowsConsole, CtrlCCancelsAnUpdateWaitingOnARowLockAndTheRowStaysUnchanged) {
  server.execute(
      "DROP TABLE IF EXISTS acct; CREATE TABLE acct (id int PRIMARY KEY, bal int);"
      "INSERT INTO acct VALUES (1, 100)");
  RowLock lock(server);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(connect());
  type("4 UPDATE acct SET bal = 777 WHERE id = 1\n");
  ASSERT_TRUE(backendsAre("wait_event_type = 'Lock'")) << "awaited this session's backend with "
                                                       << "wait_event_type = 'Lock'"
                                                       << "; the screen:\n"
                                                       << shown();
  type(kCtrlC);
  ASSERT_TRUE(waitShown("Update query failed: "s + kCanceled));
  lock.release();
  EXPECT_TRUE(backendsAre("state = 'idle'"));
  EXPECT_EQ(server.queryValue("SELECT bal FROM acct WHERE id = 1"), "100");
  exitWith7();
}

// The cancel request goes through a forwarder that is then stopped: it connects, and no
// answer comes. A further press before 2 s changes nothing; one after 2 s ends pgmenu, which
// first says that the statement may still be running on the server.
TEST_F(WindowsConsole, AFurtherCtrlCWhileTheCancelHangsEndsPgmenuOnlyAfterTwoSeconds) {
  TcpForwarder forwarder(server.port());
  env["PGPORT"] = forwarder.port();
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(connect());
  type("2 SELECT pg_sleep(600)\n");
  ASSERT_TRUE(backendsAre(kFetching))
      << "awaited this session's backend with " << kFetching << "; the screen:\n"
      << shown();
  forwarder.pause();
  type(kCtrlC);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  type(kCtrlC);
  ASSERT_TRUE(console().stillRunningAfter(1000))
      << "a press before 2 s changes nothing, yet pgmenu ended; the screen:\n"
      << shown();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  type(kCtrlC);
  const int status = console().finish();
  EXPECT_NE(status, -1) << "a press after 2 s ends pgmenu: " << shown();
  EXPECT_NE(status, 1);
  EXPECT_NE(shown().find("may still be running"), std::string::npos) << shown();
  forwarder.resume();
}

// The cancel's connect is slow (the link answers a new connection 4 s late): the UPDATE
// ends by itself first, and the next statement waits for the cancel, saying so. Ctrl-C
// gives up that wait, and nothing is sent; typed again, the DELETE waits for the cancel
// to get through and is not cancelled by it.
TEST_F(WindowsConsole, TheNextStatementWaitsForACancelInFlightAndCtrlCGivesUp) {
  server.execute(
      "DROP TABLE IF EXISTS acct; CREATE TABLE acct (id int PRIMARY KEY, bal int);"
      "INSERT INTO acct VALUES (1, 100), (2, 5)");
  TcpForwarder forwarder(server.port(), 0, "", 4000);
  env["PGPORT"] = forwarder.port();
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(connect());
  std::size_t before = menus();
  type("4 UPDATE acct SET bal = 50 FROM pg_sleep(0.5) WHERE id = 1\n");
  ASSERT_TRUE(backendsAre("state = 'active' AND query LIKE 'UPDATE%'")) << shown();
  type(kCtrlC);
  ASSERT_TRUE(waitShown("UPDATE query successful"));
  ASSERT_TRUE(waitShown(kMenuPrompt, before + 1));
  const std::string waiting = "Waiting for the last cancel request to get through";
  type("5 DELETE FROM acct WHERE id = 2\n");
  ASSERT_TRUE(waitShown(waiting));
  before = menus();
  type(kCtrlC);
  ASSERT_TRUE(waitShown("The statement was not sent."));
  ASSERT_TRUE(waitShown(kMenuPrompt, before + 1));
  type("5 DELETE FROM acct WHERE id = 2\n");
  ASSERT_TRUE(waitShown("DELETE query successful"));
  EXPECT_EQ(shown().find(kCanceled), std::string::npos) << shown();
  EXPECT_EQ(occurrences(shown(), waiting), 2u) << shown();
  EXPECT_EQ(server.queryValue("SELECT string_agg(id || ':' || bal, ',') FROM acct"), "1:50");
  exitWith7();
}

// Keys that come faster than a person types (a paste) never run, at a statement prompt and
// at the menu; lines typed a person's pace apart, or typed ahead while a statement runs, do.
TEST_F(WindowsConsole, APastedBlockRunsNothingAndTypedLinesRun) {
  server.execute("DROP TABLE IF EXISTS typed; CREATE TABLE typed (n int)");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(connect());
  struct Paste {
    const char* label;
    const char* before;  // Typed first, up to the prompt.
    const char* keys;    // Then these in one write.
  };
  const Paste pastes[] = {
      {"two lines at the Insert prompt", "3\n",
       "INSERT INTO typed VALUES (1)\nINSERT INTO typed VALUES (2)\n"},
      {"a choice and its statement on two lines at the menu", "",
       "3\nINSERT INTO typed VALUES (3)\n"},
  };
  for (const Paste& paste : pastes) {
    SCOPED_TRACE(paste.label);
    const std::size_t refused = occurrences(shown(), kSpansLines);
    if (*paste.before != '\0') {
      type(paste.before);
      ASSERT_TRUE(waitShown("Enter the INSERT query:"));
    }
    // Refused or run, the menu comes back.
    const std::size_t before = menus();
    type(paste.keys);
    ASSERT_TRUE(waitShown(kMenuPrompt, before + 1));
    EXPECT_EQ(occurrences(shown(), kSpansLines), refused + 1)
        << "awaited \"" << kSpansLines << "\" before the menu; the screen:\n"
        << shown();
  }
  // Time for anything that would run to reach the server.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.queryValue("SELECT count(*) FROM typed"), "0") << shown();

  // A person's pace: 200 ms apart.
  std::size_t done = occurrences(shown(), "INSERT query successful");
  type("3 INSERT INTO typed VALUES (5)\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  type("3 INSERT INTO typed VALUES (6)\n");
  ASSERT_TRUE(waitShown("INSERT query successful", done + 2));

  // Typed ahead while the statement before it runs.
  done += 2;
  type("3 INSERT INTO typed SELECT 7 FROM pg_sleep(1)\n");
  ASSERT_TRUE(backendsAre("state = 'active' AND query LIKE '%pg_sleep%'"))
      << "awaited this session's backend with "
      << "state = 'active' AND query LIKE '%pg_sleep%'"
      << "; the screen:\n"
      << shown();
  type("3 INSERT INTO typed VALUES (8)\n");
  ASSERT_TRUE(waitShown("INSERT query successful", done + 2));
  EXPECT_EQ(server.queryValue("SELECT string_agg(n::text, ' ' ORDER BY n) FROM typed"), "5 6 7 8");
  exitWith7();
}

// What is typed while a connect fails is thrown away, so "Press enter to exit." waits for a
// fresh Enter. The connect goes to a forwarder that answers nothing, and gives up after 2 s.
TEST_F(WindowsConsole, AfterAFailedConnectTypeAheadIsDroppedAndTheExitWaitsForEnter) {
  TcpForwarder forwarder(server.port());
  forwarder.pause();
  env["PGPORT"] = forwarder.port();
  env["PGCONNECT_TIMEOUT"] = "2";
  ASSERT_NO_FATAL_FAILURE(start());
  type("1 and more\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  type("typed ahead\n\n");
  ASSERT_TRUE(waitShown("Press enter to exit."));
  EXPECT_NE(shown().find("Connection to database failed: "), std::string::npos) << shown();
  EXPECT_TRUE(console().stillRunningAfter(1000)) << "the wait is a real one: " << shown();
  type("\n");
  EXPECT_EQ(console().finish(), 0) << shown();
  forwarder.resume();
}

// Values and an error text that would steer a terminal: a clipboard write (OSC 52), a screen
// erase, a cursor position request, a C1 CSI (U+009B), a bell and a line end. Each is shown
// written out, on standard output and on standard error, and none reaches the terminal.
TEST_F(WindowsConsole, WhatTheServerSendsIsShownWrittenOutOnBothStreams) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(connect());
  choose(
      "2 SELECT v FROM (VALUES (E'\\x1b]52;c;aGk=\\x07'), (E'\\x1b[2J'), (E'\\x1b[6n'),"
      " (U&'\\009B'), (E'\\x07'), (E'a\\nb')) AS h(v)");
  choose("3 DO $$BEGIN RAISE EXCEPTION 'bad %', E'\\x1b[2J\\x07'; END$$");
  const std::string screen = shown();
  for (const char* form : {"\\x1B]52;c;aGk=\\x07", "\\x1B[2J", "\\x1B[6n", "\\u009B", "\\x07",
                           "a\\nb", "Insert query failed: ERROR:  bad \\x1B[2J\\x07"}) {
    EXPECT_NE(screen.find(form), std::string::npos) << form << " in\n" << screen;
  }
  const std::string& raw = console().output();
  for (const char* sequence : {"\x1b]52", "\x1b[2J", "\x1b[6n", "\xc2\x9b", "\x07"}) {
    EXPECT_EQ(raw.find(sequence), std::string::npos) << "raw to the terminal: " << sequence;
  }
  exitWith7();
}

// At code page 65001 the session speaks UTF-8: what is typed is stored as typed and shown
// as stored.
TEST_F(WindowsConsole, AtCodePage65001TextIsTypedStoredAndShownAsUtf8) {
  server.execute("DROP TABLE IF EXISTS words; CREATE TABLE words (w text)");
  ASSERT_NO_FATAL_FAILURE(start(65001));
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_NO_FATAL_FAILURE(choose("3 INSERT INTO words VALUES ('caf\xc3\xa9')"));
  EXPECT_EQ(server.queryValue("SELECT w = U&'caf\\00E9' FROM words"), "t")
      << server.queryValue("SELECT encode(convert_to(w, 'UTF8'), 'hex') FROM words");
  ASSERT_NO_FATAL_FAILURE(choose("2 SELECT w, current_setting('client_encoding') AS e FROM words"));
  EXPECT_NE(shown().find("\ncaf\xc3\xa9" + std::string(11, ' ') + "UTF8"), std::string::npos)
      << shown();
  // The server's own texts on standard error too.
  ASSERT_NO_FATAL_FAILURE(choose("6 DO $$BEGIN RAISE NOTICE 'n %', 'caf\xc3\xa9'; END$$"));
  EXPECT_NE(shown().find("NOTICE:  n caf\xc3\xa9"), std::string::npos) << shown();
  exitWith7();
}

// At code page 1252 a UTF8 database speaks WIN1252; a LATIN1 one, which the server cannot
// convert to WIN1252, still connects, with a warning, and speaks the database's encoding.
TEST_F(WindowsConsole, AtCodePage1252EveryDatabaseConnects) {
  if (server.queryValue("SELECT count(*) FROM pg_database WHERE datname = 'latin1db'") == "0") {
    server.execute(
        "CREATE DATABASE latin1db ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' "
        "TEMPLATE template0");
  }
  struct Database {
    const char* name;
    const char* encoding;  // The session's, as the README's table says.
    bool warned;
  };
  for (const Database& db :
       {Database{"postgres", "WIN1252", false}, Database{"latin1db", "LATIN1", true}}) {
    SCOPED_TRACE(db.name);
    env["PGDATABASE"] = db.name;
    ASSERT_NO_FATAL_FAILURE(start(1252));
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(shown().find("the terminal's encoding, WIN1252") != std::string::npos, db.warned)
        << shown();
    ASSERT_NO_FATAL_FAILURE(choose("2 SELECT current_setting('client_encoding') AS e"));
    EXPECT_NE(shown().find("\n"s + db.encoding), std::string::npos) << shown();
    exitWith7();
  }
}

// Two sessions at once, through pipes, as scripts run pgmenu: each connects, and each ends
// at 7 with its status, whichever ends first. Ten rounds catch a fault that shows one time
// in three.
TEST_F(WindowsConsole, TwoSessionsAtOnceBothEndAt7) {
  const std::string connected = kMenu + "\nConnection successful\n"s + kMenu;
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ChildProcess a(pgmenuCommand(), env, false);
    ChildProcess b(pgmenuCommand(), env, false);
    a.write("1\n");
    b.write("1\n");
    for (ChildProcess* session : {&a, &b}) {
      ASSERT_TRUE(session->waitForOutput(connected))
          << "awaited \"Connection successful\" and the menu within " << testTimeoutSeconds()
          << " s:\n"
          << session->output() << session->errors();
    }
    ChildProcess& first = round % 2 == 0 ? a : b;
    ChildProcess& second = round % 2 == 0 ? b : a;
    first.write("7\n");
    EXPECT_EQ(first.finish(), 1) << "awaited the end, with status 1, of the first to choose 7 "
                                 << "while the other runs, within " << testTimeoutSeconds()
                                 << " s (-1: its output did not end): " << first.errors();
    second.write("7\n");
    EXPECT_EQ(second.finish(), 1) << "awaited the end, with status 1, of the second within "
                                  << testTimeoutSeconds() << " s: " << second.errors();
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  addTestServerEnvironment();
  ::testing::AddGlobalTestEnvironment(new WinePrefix);
  return RUN_ALL_TESTS();
}
