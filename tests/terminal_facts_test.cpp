#include "console/terminal_facts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "console/terminal.h"

namespace {

// The names the terminal database of a row describes; a name "NO DATABASE" stands for a
// database that is not there at all.
std::vector<std::string> described;
int lookups = 0;

int describeFromRow(const char* name) {
  ++lookups;
  for (const std::string& known : described) {
    if (known == "NO DATABASE") return -1;
    if (known == name) return 1;
  }
  return 0;
}

// The pause line of the entry for `name`: its name, as its erase, to tell whose it is.
PauseLook pauseLookFromRow(const char* name) {
  ++lookups;
  PauseLook look;
  look.erase_line = name;
  return look;
}

TEST(TerminalFacts, TermAndItsDescription) {
  const struct {
    const char* label;
    const char* term;
    std::vector<std::string> database;
    bool database_loaded;
    bool draws;
    const char* description;
    // Whose entry the pause line is looked up in: TERM's own, never the fallback's.
    const char* pause_of;
  } cases[] = {
      {"known",
       "screen-256color",
       {"screen-256color", "xterm"},
       true,
       true,
       "screen-256color",
       "screen-256color"},
      {"unknown, xterm known", "kitty", {"xterm", "vt100"}, true, true, "xterm", "kitty"},
      {"unknown, only vt100 known", "kitty", {"vt100"}, true, true, "vt100", "kitty"},
      {"unknown, no fallback known", "kitty", {"ansi"}, true, true, "", "kitty"},
      {"no database at all", "xterm", {"NO DATABASE"}, true, true, "", "xterm"},
      {"no database loaded", "kitty", {}, false, true, "kitty", ""},
      {"dumb", "dumb", {"dumb", "xterm"}, true, false, "", "dumb"},
      {"empty", "", {"xterm"}, true, false, "", ""},
      {"unset", nullptr, {"xterm"}, true, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    described = c.database;
    TerminalProbe probe;
    probe.in_is_terminal = probe.out_is_terminal = true;
    probe.term = c.term;
    probe.describe = c.database_loaded ? describeFromRow : nullptr;
    probe.pause_look = c.database_loaded ? pauseLookFromRow : nullptr;
    const TerminalFacts facts = decideTerminal(probe);
    EXPECT_EQ(facts.term, c.term != nullptr ? c.term : "");
    EXPECT_EQ(facts.term_draws, c.draws);
    EXPECT_EQ(facts.description, c.description);
    EXPECT_EQ(facts.pause_look.erase_line, c.pause_of);
  }
}

TEST(TerminalFacts, StreamsAndSize) {
  const struct {
    const char* label;
    bool in, out, err;
    WindowSize reported;
    WindowSize size;
  } cases[] = {
      {"all three at a terminal", true, true, true, {50, 132}, {50, 132}},
      {"output through a pipe", true, false, true, {50, 132}, {0, 0}},
      {"input from a pipe", false, true, false, {24, 80}, {24, 80}},
      {"no rows reported", true, true, true, {0, 80}, {0, 0}},
      {"no columns reported", true, true, true, {24, 0}, {0, 0}},
      {"none at a terminal", false, false, false, {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalProbe probe;
    probe.in_is_terminal = c.in;
    probe.out_is_terminal = c.out;
    probe.err_is_terminal = c.err;
    probe.reported = c.reported;
    const TerminalFacts facts = decideTerminal(probe);
    EXPECT_EQ(facts.in_is_terminal, c.in);
    EXPECT_EQ(facts.out_is_terminal, c.out);
    EXPECT_EQ(facts.err_is_terminal, c.err);
    EXPECT_EQ(facts.size.rows, c.size.rows);
    EXPECT_EQ(facts.size.columns, c.size.columns);
  }
}

// Where the terminal reports no whole size, or is no terminal, rows and columns each come
// from LINES and COLUMNS; a whole report wins over them.
TEST(TerminalFacts, SizeFromTheEnvironment) {
  const struct {
    const char* label;
    bool out;
    WindowSize reported;
    WindowSize environment;
    WindowSize size;
  } cases[] = {
      {"a whole report wins", true, {50, 132}, {30, 100}, {50, 132}},
      {"no size reported", true, {0, 0}, {30, 100}, {30, 100}},
      {"no columns reported: both from the environment", true, {24, 0}, {30, 100}, {30, 100}},
      {"only LINES set", true, {0, 0}, {30, 0}, {30, 0}},
      {"only COLUMNS set", true, {0, 0}, {0, 100}, {0, 100}},
      {"output through a pipe", false, {50, 132}, {30, 100}, {30, 100}},
      {"neither", true, {0, 0}, {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalProbe probe;
    probe.out_is_terminal = c.out;
    probe.reported = c.reported;
    probe.environment = c.environment;
    const TerminalFacts facts = decideTerminal(probe);
    EXPECT_EQ(facts.size.rows, c.size.rows);
    EXPECT_EQ(facts.size.columns, c.size.columns);
  }
}

// Asked again after SIGCONT or a resize: what the probe tells is new, the encoding decided
// at start-up and the cursor's column stay, and an unchanged TERM is not looked up again
// (neither its description nor its pause line).
TEST(TerminalFacts, AskedAgainKeepsTheEncodingTheColumnAndTheDescription) {
  described = {"xterm"};
  TerminalProbe probe;
  probe.out_is_terminal = true;
  probe.term = "kitty";
  probe.describe = describeFromRow;
  probe.pause_look = pauseLookFromRow;
  probe.reported = {24, 80};
  TerminalFacts before = decideTerminal(probe);
  before.encoding = "LATIN1";
  before.encoding_by_rule = true;
  before.at_line_start = false;
  probe.reported = {40, 100};
  lookups = 0;
  const TerminalFacts after = decideTerminal(probe, before);
  EXPECT_EQ(lookups, 0);
  EXPECT_EQ(after.description, "xterm");
  EXPECT_EQ(after.pause_look.erase_line, "kitty");
  EXPECT_STREQ(after.encoding, "LATIN1");
  EXPECT_TRUE(after.encoding_by_rule);
  EXPECT_FALSE(after.at_line_start);
  EXPECT_EQ(after.size.rows, 40);
  EXPECT_EQ(after.size.columns, 100);
  probe.term = "screen";  // A TERM set anew is looked up.
  described = {"screen"};
  const TerminalFacts anew = decideTerminal(probe, after);
  EXPECT_EQ(anew.description, "screen");
  EXPECT_EQ(anew.pause_look.erase_line, "screen");
}

// The C libraries' names of character sets, spelt as each spells them, to PostgreSQL's
// names: every locale whatever is installed here.
TEST(TerminalFacts, EncodingOfTheCodesetName) {
  const struct {
    const char* codeset;
    const char* encoding;
  } cases[] = {
      {"UTF-8", "UTF8"},
      {"utf8", "UTF8"},
      {"ANSI_X3.4-1968", "SQL_ASCII"},
      {"US-ASCII", "SQL_ASCII"},
      {"ISO-8859-1", "LATIN1"},
      {"ISO8859-1", "LATIN1"},
      {"iso_8859_15", "LATIN9"},
      {"ISO-8859-10", "LATIN6"},
      {"ISO-8859-5", "ISO_8859_5"},
      {"KOI8-R", "KOI8R"},
      {"CP1251", "WIN1251"},
      {"eucJP", "EUC_JP"},
      {"EUC-KR", "EUC_KR"},
      {"GB18030", "GB18030"},
      {"Big5", "BIG5"},
      {"SHIFT_JIS", "SJIS"},
      {"EUC-JISX0213", "EUC_JIS_2004"},
      {"BIG5-HKSCS", ""},
      {"ISO-8859-11", ""},
      {"UTF-16", ""},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codeset != nullptr ? c.codeset : "(null)");
    EXPECT_STREQ(clientEncodingOfCodeset(c.codeset), c.encoding);
  }
}

// The terminal's encoding by its locale: the C and POSIX locales (also what a LANG naming
// a locale not installed leaves) are taken for UTF-8 by rule, and only they (the editor
// makes a UTF-8 locale of its own for them).
TEST(TerminalFacts, EncodingOfTheLocale) {
  const struct {
    const char* locale;
    const char* encoding;
    bool by_rule;
  } cases[] = {
      {"C", "UTF8", true},
      {"POSIX", "UTF8", true},
      {"C.UTF-8", "UTF8", false},
      {"en_US.ISO-8859-1", "LATIN1", false},
      {"ru_RU.KOI8-R", "KOI8R", false},
      {"ja_JP.eucJP", "EUC_JP", false},
  };
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    if (std::setlocale(LC_CTYPE, c.locale) == nullptr) continue;  // Not installed here.
    EXPECT_STREQ(terminalClientEncoding(), c.encoding);
    EXPECT_EQ(terminalLocaleIsPlain(), c.by_rule);
  }
  std::setlocale(LC_CTYPE, before.c_str());
}

}  // namespace
