/*
 * Checks how connection settings become a libpq connection string, and what is settled before a
 * connection is attempted. Settings are given directly or read from the environment, turned into a
 * string, and compared with the exact text or with what libpq's own parser reads back. Further
 * tables of cases cover telling a refused client encoding by the text of the failure, and choosing
 * which encoding to ask for at start-up. No server is needed. The environment is state shared by
 * the whole process, so the tests that set variables clear them before each case and again at the
 * end.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/client_encoding.h"
#include "db/connection.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The keywords and values libpq reads back from `conninfo`, set ones only, in order.
Pairs parseBack(const std::string& conninfo) {
  char* error = nullptr;
  // The array belongs to the caller once parsed, so the deleter releases it on every way out.
  // PQconninfoParse fills in no defaults: what comes back is from the string alone, whatever PG
  // variables are set.
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(conninfo.c_str(), &error), PQconninfoFree);
  if (!options) {
    // The text is copied before the next line frees libpq's buffer. The pointer stays null when
    // libpq had no memory even for a message.
    std::string text = error != nullptr ? error : "out of memory";
    PQfreemem(error);
    ADD_FAILURE() << "libpq refused " << conninfo << ": " << text;
    // ADD_FAILURE does not stop the test, so the caller goes on with an empty list. That cannot
    // pass for a match, as the expected pairs hold at least the fallback name.
    return {};
  }
  Pairs pairs;
  // The array has no length; an entry with a null keyword ends it.
  for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    // A null value means the keyword was not given. One given as '' has an empty string instead
    // and is kept, so password='' yields a pair and a missing password does not.
    if (o->val != nullptr) pairs.emplace_back(o->keyword, o->val);
  }
  return pairs;
}

// One row of the exact-text test. The settings are filled by position: address, port, database,
// user, password, then the service flag and the encoding, which most rows leave at their defaults.
struct StringCase {
  const char* label;
  ConnectionSettings settings;
  std::string expected;
};

// Compares the text byte for byte, so the order of keywords and the single space between them
// count too. Both sides are C++ literals: the password p\'w is expected as p\\\'w, its backslash
// doubled and its quote given a backslash of its own.
TEST(BuildConnectionString, QuotesAndEscapesEveryValue) {
  const StringCase cases[] = {
      {"plain",
       {"10.0.0.5", "5432", "postgres", "postgres", "secret"},
       "hostaddr='10.0.0.5' port='5432' dbname='postgres' user='postgres' password='secret' "
       "fallback_application_name='pgmenu'"},
      {"empty password",
       {"127.0.0.1", "1", "d", "u", ""},
       "hostaddr='127.0.0.1' port='1' dbname='d' user='u' password='' "
       "fallback_application_name='pgmenu'"},
      {"quote and backslash",
       {"127.0.0.1", "5432", "o'k\\db", "it's", "p\\'w"},
       "hostaddr='127.0.0.1' port='5432' dbname='o\\'k\\\\db' user='it\\'s' "
       "password='p\\\\\\'w' fallback_application_name='pgmenu'"},
      {"service, quote and backslash",
       {"", "", "o'k\\db", "", "p\\'w", true},
       "dbname='o\\'k\\\\db' password='p\\\\\\'w' fallback_application_name='pgmenu'"},
      {"the terminal's encoding is asked for in the start-up",
       {"127.0.0.1", "5432", "d", "u", "p", false, "KOI8R"},
       "hostaddr='127.0.0.1' port='5432' dbname='d' user='u' password='p' "
       "fallback_application_name='pgmenu' client_encoding='KOI8R'"},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(buildConnectionString(c.settings), c.expected);
  }
}

// Complements the exact-text test: here libpq judges the quoting. A value that broke out of its
// quotes would show up as a changed value, an extra keyword or a parse failure.
TEST(BuildConnectionString, LibpqReadsBackExactlyTheValuesWritten) {
  const ConnectionSettings cases[] = {
      {"127.0.0.1", "5432", "postgres", "postgres", ""},
      {"127.0.0.1", "5432", "o'k\\db", "it's", "p\\'w"},
      // Each would add a keyword of its own if the quoting were broken.
      {"127.0.0.1", "5432", "x' sslmode='disable", "u", "pw' host='evil.example"},
      {"127.0.0.1' hostaddr='192.0.2.1", "1' port='2", "d", "u\\' dbname='e", "\\"},
      {"127.0.0.1", "5432", "postgresql://evil/x", "a b = c", " 'leading' "},
      {"127.0.0.1", "5432", "dbname=other host=evil", "u", "p"},
      {"", "1' port='2", "", "u\\' service='e", "", true},
      {"", "", "", "", "application_name='x", true},
  };
  for (const ConnectionSettings& s : cases) {
    SCOPED_TRACE(buildConnectionString(s));
    // The fallback name is expected in every case. No case here names an encoding, so a
    // client_encoding pair would be a mismatch.
    Pairs want = {{"fallback_application_name", "pgmenu"}};
    const std::pair<const char*, std::string> values[] = {{"hostaddr", s.hostaddr},
                                                          {"port", s.port},
                                                          {"dbname", s.dbname},
                                                          {"user", s.user},
                                                          {"password", s.password}};
    for (const auto& [keyword, value] : values) {
      // Without a service an empty value is still written; with one it is left out. The case with
      // a service and only port and user set therefore expects three pairs: those two and the
      // fallback name.
      if (!s.service || !value.empty()) want.emplace_back(keyword, value);
    }
    // libpq lists its options in its own order; compare as sets of pairs.
    Pairs got = parseBack(buildConnectionString(s));
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

// From the environment to the connection string: without a service the defaults fill
// what is unset or empty; with a service it is left out for the service to supply, and
// what the environment sets is written, so that it wins over the service. PGAPPNAME never
// changes the string: libpq reads it itself, and it wins over the fallback name.
TEST(SettingsFromEnvironment, ConnectionStringForEachSource) {
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, const char*>> env;
    std::string expected;
    bool refused;  // "no server address configured"
  };
  // The address is the one setting without a default. It stays empty here, which is why the cases
  // expecting this string are also the refused ones.
  const std::string defaults =
      "hostaddr='' port='5432' dbname='postgres' user='postgres' password='' "
      "fallback_application_name='pgmenu'";
  const std::vector<std::pair<const char*, const char*>> all = {{"PGHOSTADDR", "192.0.2.7"},
                                                                {"PGPORT", "6543"},
                                                                {"PGDATABASE", "shop"},
                                                                {"PGUSER", "clerk"},
                                                                {"PGPASSWORD", "s3cret"}};
  const std::string all_written =
      "hostaddr='192.0.2.7' port='6543' dbname='shop' user='clerk' password='s3cret' "
      "fallback_application_name='pgmenu'";
  // Takes the list by value, so the addition goes to a copy and `all` stays as it is for the other
  // cases.
  auto with = [](std::vector<std::pair<const char*, const char*>> env, const char* name,
                 const char* value) {
    env.emplace_back(name, value);
    return env;
  };
  const Case cases[] = {
      {"no service, nothing set", {}, defaults, true},
      {"no service, empty values",
       {{"PGHOSTADDR", ""}, {"PGPORT", ""}, {"PGDATABASE", ""}, {"PGUSER", ""}, {"PGPASSWORD", ""}},
       defaults,
       true},
      {"no service, all set", all, all_written, false},
      {"empty PGSERVICE names no service", {{"PGSERVICE", ""}}, defaults, true},
      {"service, every setting unset",
       {{"PGSERVICE", "till"}},
       "fallback_application_name='pgmenu'",
       false},
      {"service, empty values",
       {{"PGSERVICE", "till"},
        {"PGHOSTADDR", ""},
        {"PGPORT", ""},
        {"PGDATABASE", ""},
        {"PGUSER", ""},
        {"PGPASSWORD", ""}},
       "fallback_application_name='pgmenu'",
       false},
      {"service, some set",
       {{"PGSERVICE", "till"}, {"PGPORT", "6543"}, {"PGUSER", "clerk"}},
       "port='6543' user='clerk' fallback_application_name='pgmenu'",
       false},
      {"service, all set", with(all, "PGSERVICE", "till"), all_written, false},
      {"PGAPPNAME, no service", {{"PGAPPNAME", "kiosk"}}, defaults, true},
      {"PGAPPNAME, all set", with(all, "PGAPPNAME", "kiosk"), all_written, false},
      {"PGAPPNAME, service",
       {{"PGSERVICE", "till"}, {"PGAPPNAME", "kiosk"}},
       "fallback_application_name='pgmenu'",
       false},
  };
  // Must name every variable that a case sets: one missing here would carry over from its case
  // into the next.
  const char* names[] = {"PGHOSTADDR", "PGPORT",    "PGDATABASE", "PGUSER",
                         "PGPASSWORD", "PGSERVICE", "PGAPPNAME"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* name : names) unsetenv(name);
    for (const auto& [name, value] : c.env) setenv(name, value, 1);
    // Has to run before PGSERVICE is looked at below, since the check is on the environment as
    // this call leaves it.
    const ConnectionSettings settings = settingsFromEnvironment();
    EXPECT_EQ(buildConnectionString(settings), c.expected);
    // libpq reads PGSERVICE itself, and takes an empty one for a service named "".
    const char* service = std::getenv("PGSERVICE");
    EXPECT_TRUE(service == nullptr || *service != '\0') << "an empty PGSERVICE is left for libpq";
    if (c.refused) {
      // Refused before libpq is called: nothing is attempted.
      DbConnection connection;
      std::string reason;
      EXPECT_FALSE(openConnection(connection, settings, {nullptr, nullptr}, reason, nullptr));
      EXPECT_EQ(reason, "no server address configured; set PGHOSTADDR\n");
      EXPECT_EQ(connection.get(), nullptr);
    }
  }
  for (const char* name : names) unsetenv(name);
}

// The server's refusal of a start-up encoding, told from other failures by the two
// encodings' names alone, in whatever language the server writes.
TEST(RefusesClientEncoding, OnlyATextNamingBothEncodings) {
  // Every message starts with this, as a real failure would, so the names must be found in the
  // middle of a longer text.
  const std::string prefix = "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  ";
  const struct {
    const char* label;
    std::string reason;
    const char* asked;
    // True only if the text holds the asked encoding and a second one, each as a whole word:
    // LATIN10 does not count as LATIN1, nor xLATIN1 as LATIN1.
    bool refused;
  } cases[] = {
      {"English", prefix + "conversion between KOI8R and LATIN1 is not supported\n", "KOI8R", true},
      {"another language, another order",
       prefix + "die Umwandlung zwischen LATIN1 und KOI8R wird nicht unterst\xc3\xbctzt\n", "KOI8R",
       true},
      {"another encoding asked for", prefix + "conversion between KOI8R and LATIN1\n", "UTF8",
       false},
      {"only the one asked for named", prefix + "invalid value for parameter: \"KOI8R\"\n", "KOI8R",
       false},
      {"a password failure", prefix + "password authentication failed for user \"u\"\n", "UTF8",
       false},
      {"a name inside a longer word", prefix + "database \"xLATIN1\" of KOI8Rx\n", "KOI8R", false},
      {"LATIN1 is not LATIN10", prefix + "conversion between LATIN10 and WIN1251\n", "LATIN1",
       false},
      {"nothing asked for", prefix + "conversion between KOI8R and LATIN1\n", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refusesClientEncoding(c.reason, c.asked), c.refused);
  }
}

// The start-up asks for the terminal's encoding unless the settings choose one: decided
// before connecting, from the environment and the service file.
TEST(StartupClientEncoding, TheSettingsChoiceWins) {
  const std::string services = testing::TempDir() + "pgmenu_services.conf";
  {
    std::FILE* file = std::fopen(services.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // Two services, one silent about the encoding and one choosing it, so that naming a service
    // can be told from a service that makes the choice.
    std::fputs("[plain]\nport=5433\n[chosen]\nclient_encoding=LATIN9\n", file);
    std::fclose(file);
  }
  // A null pointer leaves the variable unset, while "" sets it to an empty value; the loop below
  // keeps the two apart. An empty `asked` means that no encoding is requested.
  const struct {
    const char* label;
    const char* terminal;
    const char* pgclientencoding;
    const char* service;
    std::string asked;
  } cases[] = {
      {"a UTF-8 terminal", "UTF8", nullptr, nullptr, "UTF8"},
      {"a KOI8-R terminal", "KOI8R", nullptr, nullptr, "KOI8R"},
      {"PGCLIENTENCODING", "UTF8", "WIN1252", nullptr, ""},
      {"an empty PGCLIENTENCODING chooses nothing", "UTF8", "", nullptr, "UTF8"},
      {"a service without an encoding", "UTF8", nullptr, "plain", "UTF8"},
      {"a service's client_encoding", "UTF8", nullptr, "chosen", ""},
      {"a terminal PostgreSQL has no name for", "", nullptr, nullptr, ""},
      {"a plain ASCII terminal", "SQL_ASCII", nullptr, nullptr, ""},
  };
  // Makes libpq's service lookup use the file just written rather than the user's own. It holds
  // for all cases, so it is set once, outside the loop.
  setenv("PGSERVICEFILE", services.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    unsetenv("PGCLIENTENCODING");
    unsetenv("PGSERVICE");
    if (c.pgclientencoding != nullptr) setenv("PGCLIENTENCODING", c.pgclientencoding, 1);
    if (c.service != nullptr) setenv("PGSERVICE", c.service, 1);
    EXPECT_EQ(startupClientEncoding(c.terminal), c.asked);
  }
  unsetenv("PGCLIENTENCODING");
  unsetenv("PGSERVICE");
  unsetenv("PGSERVICEFILE");
  std::remove(services.c_str());
}

}  // namespace
