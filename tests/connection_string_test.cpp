#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The keywords and values libpq reads back from `conninfo`, set ones only, in order.
Pairs parseBack(const std::string& conninfo) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(conninfo.c_str(), &error), PQconninfoFree);
  if (!options) {
    std::string text = error != nullptr ? error : "out of memory";
    PQfreemem(error);
    ADD_FAILURE() << "libpq refused " << conninfo << ": " << text;
    return {};
  }
  Pairs pairs;
  for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
    if (o->val != nullptr) pairs.emplace_back(o->keyword, o->val);
  }
  return pairs;
}

struct StringCase {
  const char* label;
  ConnectionSettings settings;
  std::string expected;
};

TEST(BuildConnectionString, QuotesAndEscapesEveryValue) {
  const StringCase cases[] = {
      {"plain",
       {"10.0.0.5", "5432", "postgres", "postgres", "secret"},
       "hostaddr='10.0.0.5' port='5432' dbname='postgres' user='postgres' password='secret'"},
      {"empty password",
       {"127.0.0.1", "1", "d", "u", ""},
       "hostaddr='127.0.0.1' port='1' dbname='d' user='u' password=''"},
      {"quote and backslash",
       {"127.0.0.1", "5432", "o'k\\db", "it's", "p\\'w"},
       "hostaddr='127.0.0.1' port='5432' dbname='o\\'k\\\\db' user='it\\'s' "
       "password='p\\\\\\'w'"},
      {"a client encoding after the five",
       {"127.0.0.1", "5432", "d", "u", "p", "auto"},
       "hostaddr='127.0.0.1' port='5432' dbname='d' user='u' password='p' client_encoding='auto'"},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(buildConnectionString(c.settings), c.expected);
  }
}

TEST(BuildConnectionString, LibpqReadsBackExactlyTheFiveValues) {
  const ConnectionSettings cases[] = {
      {"127.0.0.1", "5432", "postgres", "postgres", ""},
      {"127.0.0.1", "5432", "o'k\\db", "it's", "p\\'w"},
      // Each would add a keyword of its own if the quoting were broken.
      {"127.0.0.1", "5432", "x' sslmode='disable", "u", "pw' host='evil.example"},
      {"127.0.0.1' hostaddr='192.0.2.1", "1' port='2", "d", "u\\' dbname='e", "\\"},
      {"127.0.0.1", "5432", "postgresql://evil/x", "a b = c", " 'leading' "},
      {"127.0.0.1", "5432", "dbname=other host=evil", "u", "p"},
  };
  for (const ConnectionSettings& s : cases) {
    SCOPED_TRACE(buildConnectionString(s));
    const Pairs expected = {{"user", s.user},
                            {"password", s.password},
                            {"dbname", s.dbname},
                            {"hostaddr", s.hostaddr},
                            {"port", s.port}};
    // libpq lists its options in its own order; compare as sets of pairs.
    Pairs got = parseBack(buildConnectionString(s));
    Pairs want = expected;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

TEST(SettingsFromEnvironment, DefaultsApplyToUnsetAndEmptyVariables) {
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, const char*>> env;
    ConnectionSettings expected;
  };
  const Case cases[] = {
      {"nothing set", {}, {"", "5432", "postgres", "postgres", ""}},
      {"empty values",
       {{"PGHOSTADDR", ""}, {"PGPORT", ""}, {"PGDATABASE", ""}, {"PGUSER", ""}, {"PGPASSWORD", ""}},
       {"", "5432", "postgres", "postgres", ""}},
      {"all set",
       {{"PGHOSTADDR", "192.0.2.7"},
        {"PGPORT", "6543"},
        {"PGDATABASE", "shop"},
        {"PGUSER", "clerk"},
        {"PGPASSWORD", "s3cret"}},
       {"192.0.2.7", "6543", "shop", "clerk", "s3cret"}},
  };
  const char* names[] = {"PGHOSTADDR", "PGPORT", "PGDATABASE", "PGUSER", "PGPASSWORD"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* name : names) unsetenv(name);
    for (const auto& [name, value] : c.env) setenv(name, value, 1);
    const ConnectionSettings got = settingsFromEnvironment();
    EXPECT_EQ(got.hostaddr, c.expected.hostaddr);
    EXPECT_EQ(got.port, c.expected.port);
    EXPECT_EQ(got.dbname, c.expected.dbname);
    EXPECT_EQ(got.user, c.expected.user);
    EXPECT_EQ(got.password, c.expected.password);
  }
  for (const char* name : names) unsetenv(name);
}

}  // namespace
