/*
 * Checks the steps that turn a set of connection options into attempts at one address each, and
 * the wording of what those attempts report when they fail. Options are merged, paired into host
 * entries and written back as a connection string for one address and one session requirement. The
 * failure half covers timeouts, name lookups, error codes and host names put back into messages.
 * Expected texts are compared whole nearly everywhere, so a changed space or line end fails a
 * test. The tests share no variables, but one sets environment variables, which belong to the
 * whole process.
 */
#include "db/address_walk.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "db/name_lookup.h"

namespace {

// Flattens entries to one string so that a whole list is compared at once and a mismatch prints
// readably. The bars stay when a field is empty: an entry with only a port shows as [||5433], and
// no entries at all give an empty string.
std::string shown(const std::vector<HostEntry>& entries) {
  std::string text;
  for (const HostEntry& e : entries) text += "[" + e.host + "|" + e.hostaddr + "|" + e.port + "]";
  return text;
}

// Lists are matched by position. A single port serves every address, but any other difference in
// length refuses the whole set: two ports for three addresses give false, not a third entry with a
// default port.
TEST(HostEntries, PairHostsAddressesAndPortsByPlace) {
  struct Case {
    const char* label;
    ConnectOptions options;
    // What hostEntries must return; where it is false, the expected entries are empty too.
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
    // Fresh for each case, so entries left behind by a refused pairing would show up in the
    // comparison below.
    std::vector<HostEntry> entries;
    EXPECT_EQ(hostEntries(c.options, entries), c.paired);
    EXPECT_EQ(shown(entries), c.entries);
  }
}

TEST(AttemptConninfo, KeepsEveryOtherSettingAndNamesOneAddress) {
  // Host, address, port and session requirement hold lists or a preference here; the attempt must
  // replace all four, while the other three settings pass through in their order.
  const ConnectOptions options = {
      {"host", "a,b"},          {"hostaddr", "10.0.0.1,10.0.0.2"},
      {"port", "1,2"},          {"dbname", "it's"},
      {"connect_timeout", "3"}, {"target_session_attrs", "prefer-standby"},
      {"sslmode", "require"}};
  // The four replaced settings come last. The quote in the database name must be escaped by a
  // backslash, or it would end the value early. The entry's empty port is written out as an empty
  // value, and the list "1,2" must not come through in its place.
  EXPECT_EQ(attemptConninfo(options, {"b", "10.0.0.2", ""}, "standby"),
            "dbname='it\\'s' connect_timeout='3' sslmode='require' host='b' hostaddr='10.0.0.2' "
            "port='' target_session_attrs='standby'");
  // A preference takes two rounds: standby servers first, then any server. Other values need a
  // single round, and an empty one counts as "any".
  EXPECT_EQ(sessionAttrPasses("prefer-standby"), (std::vector<std::string>{"standby", "any"}));
  EXPECT_EQ(sessionAttrPasses("read-write"), std::vector<std::string>{"read-write"});
  EXPECT_EQ(sessionAttrPasses(""), std::vector<std::string>{"any"});
}

TEST(EffectiveOptions, TheStringWinsThenTheEnvironmentThenTheDefaults) {
  // One variable competes with the string below and the other does not, so both the order of
  // precedence and the filling of gaps are seen.
  setenv("PGCONNECT_TIMEOUT", "7", 1);
  setenv("PGSSLMODE", "disable", 1);
  ConnectOptions options;
  ASSERT_TRUE(effectiveOptions("hostaddr='10.0.0.1' sslmode='require'", options));
  EXPECT_EQ(optionValue(options, "hostaddr"), "10.0.0.1");
  EXPECT_EQ(optionValue(options, "sslmode"), "require") << "the string wins";
  EXPECT_EQ(optionValue(options, "connect_timeout"), "7") << "the environment fills";
  // Holds only while the environment of the test run does not set this option itself, since the
  // environment goes before the default.
  EXPECT_EQ(optionValue(options, "target_session_attrs"), "any") << "libpq's default";
  // Left set, the variables would reach whatever runs later in the same process.
  unsetenv("PGCONNECT_TIMEOUT");
  unsetenv("PGSSLMODE");
  EXPECT_FALSE(effectiveOptions("hostaddr='10.0.0.1", options)) << "an unclosed quote";
}

TEST(TimeoutReason, NamesTheAddressAsLibpqDoes) {
  // The address is repeated in parentheses only when it differs from the host as given.
  EXPECT_EQ(timeoutReason("127.0.0.1", "127.0.0.1", "5432"),
            "connection to server at \"127.0.0.1\", port 5432 failed: timeout expired\n");
  EXPECT_EQ(timeoutReason("db.example", "192.0.2.1", "6432"),
            "connection to server at \"db.example\" (192.0.2.1), port 6432 failed: timeout "
            "expired\n");
  // With a directory as host and no address, the socket's file name is built from the directory
  // and the port.
  EXPECT_EQ(timeoutReason("/run/postgresql", "", "5432"),
            "connection to server on socket \"/run/postgresql/.s.PGSQL.5432\" failed: timeout "
            "expired\n");
}

TEST(ResolveHostName, GivesEachAddressOrLibpqsReason) {
  std::vector<std::string> addresses;
  std::string reason;
  // A numeric address needs no name server, so this half does not depend on the network.
  ASSERT_TRUE(resolveHostName("127.0.0.1", addresses, reason)) << reason;
  EXPECT_EQ(addresses, std::vector<std::string>{"127.0.0.1"});
  // The .invalid domain is reserved never to exist, which makes the failure dependable.
  EXPECT_FALSE(resolveHostName("no-such-host.invalid", addresses, reason));
  // Only the beginning is compared, because the system's resolver words the rest; the closing line
  // end is checked separately.
  EXPECT_EQ(reason.rfind("could not translate host name \"no-such-host.invalid\" to address: ", 0),
            0u)
      << reason;
  EXPECT_EQ(reason.back(), '\n');
}

// The texts of libpq 15, 17 and 19 at the verbose error verbosity, and their usual form.
TEST(AttemptFailure, TheCodeIsReadAndTheVerboseLinesGo) {
  const std::string at = "connection to server at \"127.0.0.1\", port 5432 failed: ";
  // The code is cut out of the message: "FATAL:  28P01: password" becomes "FATAL:  password". The
  // location line goes even under a translated label, so it cannot be found by the English word,
  // yet a similar line stays when no code was read. A missing final line end is not added.
  const struct {
    const char* label;
    std::string verbose;
    std::string shown;
    // Empty when the message carries no code; the text must then come back unchanged.
    const char* code;
  } cases[] = {
      {"a wrong password",
       at + "FATAL:  28P01: password authentication failed for user \"u\"\n"
            "LOCATION:  auth_failed, auth.c:334\n",
       at + "FATAL:  password authentication failed for user \"u\"\n", "28P01"},
      {"a detail kept, the location gone",
       at + "FATAL:  57P03: the database system is not accepting connections\n"
            "DETAIL:  Hot standby mode is disabled.\n"
            "LOCATION:  ProcessStartupPacket, postmaster.c:2454\n",
       at + "FATAL:  the database system is not accepting connections\n"
            "DETAIL:  Hot standby mode is disabled.\n",
       "57P03"},
      {"a translated severity and label",
       at + "FATAL\xc3\x89:  3D000: la base \"x\" n'existe pas\nEMPLACEMENT:  InitPostgres, "
            "postinit.c:941\n",
       at + "FATAL\xc3\x89:  la base \"x\" n'existe pas\n", "3D000"},
      {"sslmode=prefer: two messages",
       at + "FATAL:  28P01: password authentication failed\nLOCATION:  auth_failed, auth.c:334\n" +
           at +
           "FATAL:  28P01: password authentication failed\nLOCATION:  auth_failed, auth.c:334\n",
       at + "FATAL:  password authentication failed\n" + at +
           "FATAL:  password authentication failed\n",
       "28P01"},
      {"the password file named after the location",
       at + "FATAL:  28P01: password authentication failed\nLOCATION:  auth_failed, auth.c:334\n"
            "password retrieved from file \"/home/u/.pgpass\"\n",
       at + "FATAL:  password authentication failed\npassword retrieved from file "
            "\"/home/u/.pgpass\"\n",
       "28P01"},
      {"libpq's own: no code",
       at + "Connection refused\n\tIs the server running on that host and accepting TCP/IP "
            "connections?\n",
       at + "Connection refused\n\tIs the server running on that host and accepting TCP/IP "
            "connections?\n",
       ""},
      {"libpq's own with a colon and blanks",
       at + "server certificate for \"a\" does not match host name \"b\"\n",
       at + "server certificate for \"a\" does not match host name \"b\"\n", ""},
      {"a message that looks like a place is kept without a code",
       at + "SSL error: x\nNOTE:  main.c:12\n", at + "SSL error: x\nNOTE:  main.c:12\n", ""},
      {"no line end at the end", at + "FATAL:  53300: sorry, too many clients already",
       at + "FATAL:  sorry, too many clients already", "53300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const AttemptFailure failure = readAttemptFailure(c.verbose);
    EXPECT_EQ(failure.shown, c.shown);
    EXPECT_EQ(failure.code, c.code);
  }
}

TEST(WithHostNames, EachLookedUpAddressIsNamedAsLibpqNamesItsOwn) {
  const std::string refused = "Connection refused\n\tIs the server running on that host?\n";
  // The caller supplies the quotes in `who`, so that it can pass a bare address or a name followed
  // by its address in parentheses.
  const auto at = [](const std::string& who, const std::string& port) {
    return "connection to server at " + who + ", port " + port + " failed: ";
  };
  const struct {
    const char* label;
    std::string text;
    // Each address with the name it was looked up from, in the order tried. The order matters when
    // two names share an address: the first message gets "a", the second "b". An empty name, or
    // one equal to the address, changes nothing.
    std::vector<TriedAddress> tried;
    // Only the address in the "connection to server at" part is renamed; the same address quoted
    // later in the server's own message stays.
    std::string named;
  } cases[] = {
      {"a name's two addresses",
       at("\"127.0.0.7\"", "1") + refused + at("\"127.0.0.8\"", "1") + refused,
       {{"127.0.0.7", "dead"}, {"127.0.0.8", "dead"}},
       at("\"dead\" (127.0.0.7)", "1") + refused + at("\"dead\" (127.0.0.8)", "1") + refused},
      {"an address given alone stays",
       at("\"127.0.0.1\"", "2") + refused,
       {{"127.0.0.1", ""}},
       at("\"127.0.0.1\"", "2") + refused},
      {"a numeric host name stays",
       at("\"127.0.0.1\"", "2") + refused,
       {{"127.0.0.1", "127.0.0.1"}},
       at("\"127.0.0.1\"", "2") + refused},
      {"one address under two names, in order",
       at("\"127.0.0.1\"", "1") + refused + at("\"127.0.0.1\"", "2") + refused,
       {{"127.0.0.1", "a"}, {"127.0.0.1", "b"}},
       at("\"a\" (127.0.0.1)", "1") + refused + at("\"b\" (127.0.0.1)", "2") + refused},
      {"the address in the server's message stays",
       at("\"127.0.0.1\"", "3") + "FATAL:  no pg_hba.conf entry for host \"127.0.0.1\"\n",
       {{"127.0.0.1", "db"}},
       at("\"db\" (127.0.0.1)", "3") + "FATAL:  no pg_hba.conf entry for host \"127.0.0.1\"\n"},
      {"a socket stays",
       "connection to server on socket \"/tmp/.s.PGSQL.5\" failed: No such file\n",
       {{"127.0.0.1", "db"}},
       "connection to server on socket \"/tmp/.s.PGSQL.5\" failed: No such file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(withHostNames(c.text, c.tried), c.named);
  }
}

}  // namespace
