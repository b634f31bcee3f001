#include "db/address_walk.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

std::string shown(const std::vector<HostEntry>& entries) {
  std::string text;
  for (const HostEntry& e : entries) text += "[" + e.host + "|" + e.hostaddr + "|" + e.port + "]";
  return text;
}

TEST(HostEntries, PairHostsAddressesAndPortsByPlace) {
  struct Case {
    const char* label;
    ConnectOptions options;
    bool paired;
    std::string entries;
  };
  const Case cases[] = {
      {"one address", {{"hostaddr", "10.0.0.1"}, {"port", "5432"}}, true, "[|10.0.0.1|5432]"},
      {"one port for all",
       {{"hostaddr", "10.0.0.1,10.0.0.2"}, {"port", "6432"}},
       true,
       "[|10.0.0.1|6432][|10.0.0.2|6432]"},
      {"a port each",
       {{"hostaddr", "10.0.0.1,10.0.0.2"}, {"port", "1,2"}},
       true,
       "[|10.0.0.1|1][|10.0.0.2|2]"},
      {"names beside addresses",
       {{"host", "a.example,b.example"}, {"hostaddr", "10.0.0.1,10.0.0.2"}},
       true,
       "[a.example|10.0.0.1|][b.example|10.0.0.2|]"},
      {"names alone", {{"host", "a.example,/run/pg"}}, true, "[a.example||][/run/pg||]"},
      {"empty entries stay empty for libpq's defaults",
       {{"hostaddr", "10.0.0.1,,10.0.0.3"}, {"port", ",5433,"}},
       true,
       "[|10.0.0.1|][||5433][|10.0.0.3|]"},
      {"nothing given: one entry of defaults", {}, true, "[||]"},
      {"too few ports", {{"hostaddr", "10.0.0.1,10.0.0.2,10.0.0.3"}, {"port", "1,2"}}, false, ""},
      {"names and addresses differ in number",
       {{"host", "a.example"}, {"hostaddr", "10.0.0.1,10.0.0.2"}},
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<HostEntry> entries;
    EXPECT_EQ(hostEntries(c.options, entries), c.paired);
    EXPECT_EQ(shown(entries), c.entries);
  }
}

TEST(AttemptConninfo, KeepsEveryOtherSettingAndNamesOneAddress) {
  const ConnectOptions options = {
      {"host", "a,b"},          {"hostaddr", "10.0.0.1,10.0.0.2"},
      {"port", "1,2"},          {"dbname", "it's"},
      {"connect_timeout", "3"}, {"target_session_attrs", "prefer-standby"},
      {"sslmode", "require"}};
  EXPECT_EQ(attemptConninfo(options, {"b", "10.0.0.2", ""}, "standby"),
            "dbname='it\\'s' connect_timeout='3' sslmode='require' host='b' hostaddr='10.0.0.2' "
            "port='' target_session_attrs='standby'");
  EXPECT_EQ(sessionAttrPasses("prefer-standby"), (std::vector<std::string>{"standby", "any"}));
  EXPECT_EQ(sessionAttrPasses("read-write"), std::vector<std::string>{"read-write"});
  EXPECT_EQ(sessionAttrPasses(""), std::vector<std::string>{"any"});
}

TEST(EffectiveOptions, TheStringWinsThenTheEnvironmentThenTheDefaults) {
  setenv("PGCONNECT_TIMEOUT", "7", 1);
  setenv("PGSSLMODE", "disable", 1);
  ConnectOptions options;
  ASSERT_TRUE(effectiveOptions("hostaddr='10.0.0.1' sslmode='require'", options));
  EXPECT_EQ(optionValue(options, "hostaddr"), "10.0.0.1");
  EXPECT_EQ(optionValue(options, "sslmode"), "require") << "the string wins";
  EXPECT_EQ(optionValue(options, "connect_timeout"), "7") << "the environment fills";
  EXPECT_EQ(optionValue(options, "target_session_attrs"), "any") << "libpq's default";
  unsetenv("PGCONNECT_TIMEOUT");
  unsetenv("PGSSLMODE");
  EXPECT_FALSE(effectiveOptions("hostaddr='10.0.0.1", options)) << "an unclosed quote";
}

TEST(TimeoutReason, NamesTheAddressAsLibpqDoes) {
  EXPECT_EQ(timeoutReason("127.0.0.1", "127.0.0.1", "5432"),
            "connection to server at \"127.0.0.1\", port 5432 failed: timeout expired\n");
  EXPECT_EQ(timeoutReason("db.example", "192.0.2.1", "6432"),
            "connection to server at \"db.example\" (192.0.2.1), port 6432 failed: timeout "
            "expired\n");
  EXPECT_EQ(timeoutReason("/run/postgresql", "", "5432"),
            "connection to server on socket \"/run/postgresql/.s.PGSQL.5432\" failed: timeout "
            "expired\n");
}

TEST(ResolveHostName, GivesEachAddressOrLibpqsReason) {
  std::vector<std::string> addresses;
  std::string reason;
  ASSERT_TRUE(resolveHostName("127.0.0.1", addresses, reason)) << reason;
  EXPECT_EQ(addresses, std::vector<std::string>{"127.0.0.1"});
  EXPECT_FALSE(resolveHostName("no-such-host.invalid", addresses, reason));
  EXPECT_EQ(reason.rfind("could not translate host name \"no-such-host.invalid\" to address: ", 0),
            0u)
      << reason;
  EXPECT_EQ(reason.back(), '\n');
}

}  // namespace
