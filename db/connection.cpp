#include "db/connection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "db/address_walk.h"
#include "db/libpq_symbols.h"
#include "db/name_lookup.h"

namespace {

// The value of the variable `name`, or null when it is unset or empty.
const char* variable(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? text : nullptr;
}

void setFromEnvironment(std::string& value, const char* name) {
  if (const char* text = variable(name)) value = text;
}

// The value of the connection option `keyword` as libpq has it for `conn` (from the
// connection string, the environment or a service), or an empty text.
std::string optionOf(PGconn* conn, const char* keyword) {
  std::string value;
  if (PQconninfoOption* options = PQconninfo(conn)) {
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
      if (std::strcmp(o->keyword, keyword) == 0 && o->val != nullptr) value = o->val;
    }
    PQconninfoFree(options);
  }
  return value;
}

// connect_timeout as libpq reads it, in seconds, or 0 for none.
long connectTimeoutSeconds(const std::string& value) {
  // A value that is no number counts as none.
  long seconds = std::strtol(value.c_str(), nullptr, 10);
  if (seconds <= 0) return 0;
  // As libpq: a time-out of one second would end attempts that had barely begun. A day at
  // most, so that a deadline from it stays in range.
  constexpr long kDay = 24L * 3600L;
  if (seconds < 2) seconds = 2;
  if (seconds > kDay) seconds = kDay;
  return seconds;
}

// True when `name` stands in `text` at `at` as a word of its own: no letter, digit or
// underscore just before or after it ("LATIN1" is not in "LATIN10").
bool wordAt(const std::string& text, std::size_t at, std::size_t length) {
  const auto part = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  };
  return (at == 0 || !part(text[at - 1])) &&
         (at + length == text.size() || !part(text[at + length]));
}

bool holdsWord(const std::string& text, const char* word) {
  const std::size_t length = std::strlen(word);
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    if (wordAt(text, at, length)) return true;
  }
  return false;
}

// The deadline `seconds` (connect_timeout's text) from now: none when it is unset, zero or
// no number.
std::chrono::steady_clock::time_point deadlineAfter(const std::string& seconds_text) {
  const long seconds = connectTimeoutSeconds(seconds_text);
  if (seconds == 0) return std::chrono::steady_clock::time_point::max();
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

std::string joinList(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    text += items[i];
  }
  return text;
}

// What lookUpHost gives for a lookup that the deadline ended.
constexpr const char* kLookupTimedOut = "timeout expired\n";

// True when libpq would look `host` up by name: not empty, and not a socket's directory.
bool isHostName(const std::string& host) { return !host.empty() && !isSocketPath(host); }

// Looks up through `wait` each host name that libpq would look up itself for `conninfo`
// (one a service's host= names, with no hostaddr beside it), and adds to `conninfo` the
// lists that make libpq try each address found in turn, under its name: host and hostaddr
// side by side, and the port of each. libpq's own lookup would block, and no stop would be
// heard meanwhile. `tried` holds the addresses in the order libpq tries them, each looked
// up with its name. Returns false with `reason` when no host is left to try, or the
// deadline passed.
bool lookUpHostNames(std::string& conninfo, void (*wake)(), const ConnectWait& wait,
                     std::chrono::steady_clock::time_point& deadline,
                     std::vector<TriedAddress>& tried, std::string& reason) {
  ConnectOptions options;
  if (!effectiveOptions(conninfo, options)) return true;  // The connect reports it.
  const std::vector<std::string> hosts = commaList(optionValue(options, "host"));
  const std::vector<std::string> addresses = commaList(optionValue(options, "hostaddr"));
  const std::vector<std::string> ports = commaList(optionValue(options, "port"));
  deadline = deadlineAfter(optionValue(options, "connect_timeout"));

  const auto addressOf = [&](std::size_t i) {
    return addresses.size() == hosts.size() ? addresses[i] : std::string();
  };
  bool any_name = false;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    any_name = any_name || (addressOf(i).empty() && isHostName(hosts[i]));
  }
  // A hostaddr list that does not match the hosts is libpq's to refuse.
  if (!any_name || (addresses.size() > 1 && addresses.size() != hosts.size())) return true;

  const LookupWait lookup_wait = [&wait](std::chrono::steady_clock::time_point until) {
    return wait(-1, false, until);
  };
  std::vector<std::string> to_hosts;
  std::vector<std::string> to_addresses;
  std::vector<std::string> to_ports;
  std::string failure;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const std::string port = ports.size() == hosts.size() ? ports[i] : ports[0];
    std::vector<std::string> found{addressOf(i)};
    if (found[0].empty() && isHostName(hosts[i]) &&
        !lookUpHost(hosts[i], port, wake, lookup_wait, deadline, found, failure)) {
      if (failure == kLookupTimedOut) {
        reason = lookupTimeoutReason(
            hosts[i], connectTimeoutSeconds(optionValue(options, "connect_timeout")));
        return false;
      }
      continue;  // As libpq: on to the next host.
    }
    const bool looked_up = addressOf(i).empty() && isHostName(hosts[i]);
    for (const std::string& address : found) {
      tried.push_back(TriedAddress{address, looked_up ? hosts[i] : ""});
      to_hosts.push_back(hosts[i]);
      to_addresses.push_back(address);
      to_ports.push_back(port);
    }
  }
  if (to_hosts.empty()) {
    reason = failure;
    return false;
  }
  appendQuoted(conninfo, "host", joinList(to_hosts));
  appendQuoted(conninfo, "hostaddr", joinList(to_addresses));
  appendQuoted(conninfo, "port", joinList(to_ports));
  return true;
}

}  // namespace

ConnectionSettings settingsFromEnvironment() {
  ConnectionSettings settings;
  // libpq reads the service file itself; what the environment sets goes into the
  // connection string and so wins over the service.
  if (variable("PGSERVICE") != nullptr) {
    settings = {"", "", "", "", "", true};
  } else if (std::getenv("PGSERVICE") != nullptr) {
    // libpq would look for a service named "" and fail the connect.
    removeLibpqVariable("PGSERVICE");
  }
  setFromEnvironment(settings.hostaddr, "PGHOSTADDR");
  setFromEnvironment(settings.port, "PGPORT");
  setFromEnvironment(settings.dbname, "PGDATABASE");
  setFromEnvironment(settings.user, "PGUSER");
  setFromEnvironment(settings.password, "PGPASSWORD");
  return settings;
}

std::string buildConnectionString(const ConnectionSettings& settings) {
  const std::pair<const char*, const std::string*> values[] = {
      {"hostaddr", &settings.hostaddr}, {"port", &settings.port},
      {"dbname", &settings.dbname},     {"user", &settings.user},
      {"password", &settings.password},
  };
  std::string out;
  for (const auto& [keyword, value] : values) {
    if (!settings.service || !value->empty()) appendQuoted(out, keyword, *value);
  }
  // The server shows this name unless PGAPPNAME or the service gives another.
  appendQuoted(out, "fallback_application_name", "pgmenu");
  if (!settings.startup_encoding.empty()) {
    appendQuoted(out, "client_encoding", settings.startup_encoding);
  }
  return out;
}

std::string startupClientEncoding(const char* terminal_encoding) {
  if (terminal_encoding == nullptr || *terminal_encoding == '\0' ||
      std::strcmp(terminal_encoding, "SQL_ASCII") == 0) {
    return {};
  }
  bool chosen = false;
  if (PQconninfoOption* defaults = PQconndefaults()) {
    for (const PQconninfoOption* o = defaults; o->keyword != nullptr; ++o) {
      if (std::strcmp(o->keyword, "client_encoding") == 0 && o->val != nullptr && *o->val != '\0') {
        chosen = true;
      }
    }
    PQconninfoFree(defaults);
  }
  return chosen ? std::string() : std::string(terminal_encoding);
}

std::chrono::steady_clock::time_point connectDeadline(PGconn* conn) {
  return deadlineAfter(optionOf(conn, "connect_timeout"));
}

namespace {

// How one attempt ended.
enum class Attempt { kConnected, kFailed, kTimedOut };

// What an attempt that did not connect leaves to tell: whether libpq gave up inside
// PQconnectStart, before any poll (for settings it refuses, or for an address that cannot
// be reached at all), and whether the server had answered before it failed.
struct AttemptProgress {
  bool failed_at_start = false;
  bool answered = false;
};

// Hands a notice received during the connect to the connection's notice sink in the usual
// form, whatever the error verbosity of the connect.
void startupNotice(void* arg, const PGresult* notice) {
  const auto* sink = static_cast<const NoticeSink*>(arg);
  char* text = PQresultVerboseErrorMessage(notice, PQERRORS_DEFAULT, PQSHOW_CONTEXT_ERRORS);
  if (text == nullptr) return;
  sink->processor(sink->arg, text);
  PQfreemem(text);
}

// Starts a connect with `conninfo` into `conn` and polls it, `wait` waiting for the
// socket, until it is made, fails or `deadline` passes. `verbose`: the connect's errors
// come at the verbose error verbosity, with the server's SQLSTATE in them (readAttemptFailure
// reads it); its notices still reach `notices` in the usual form, and a connection made is
// set back to the default verbosity.
Attempt attemptConnect(const std::string& conninfo, const NoticeSink& notices,
                       const ConnectWait& wait, std::chrono::steady_clock::time_point deadline,
                       bool verbose, PgConn& conn, AttemptProgress& progress) {
  conn.reset(PQconnectStart(conninfo.c_str()));
  progress = AttemptProgress{};
  if (!conn) return Attempt::kFailed;
  // Set before the handshake runs, so that a notice sent during it (a warning after the
  // authentication) takes the same way as every later one.
  PQsetNoticeProcessor(conn.get(), notices.processor, notices.arg);
  // libpq's own receiver, which takes no argument of its own and hands the notice's text,
  // in the connection's verbosity, to the processor.
  PQnoticeReceiver usual_receiver = nullptr;
  if (verbose) {
    PQsetErrorVerbosity(conn.get(), PQERRORS_VERBOSE);
    usual_receiver =
        PQsetNoticeReceiver(conn.get(), startupNotice, const_cast<NoticeSink*>(&notices));
  }
  progress.failed_at_start = PQstatus(conn.get()) == CONNECTION_BAD;
  // Before the first poll the socket counts as ready for writing.
  PostgresPollingStatusType polled =
      progress.failed_at_start ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  ConnStatusType reached = CONNECTION_STARTED;
  while (polled == PGRES_POLLING_READING || polled == PGRES_POLLING_WRITING) {
    if (!wait(PQsocket(conn.get()), polled == PGRES_POLLING_WRITING, deadline)) {
      return Attempt::kTimedOut;
    }
    reached = PQstatus(conn.get());
    polled = PQconnectPoll(conn.get());
  }
  // Until the server's first answer libpq is connecting (STARTED), about to send (MADE)
  // or about to connect to the next address of the entry (NEEDED).
  progress.answered = !progress.failed_at_start && reached != CONNECTION_STARTED &&
                      reached != CONNECTION_MADE && reached != CONNECTION_NEEDED;
  if (PQstatus(conn.get()) != CONNECTION_OK) return Attempt::kFailed;
  if (verbose) {
    PQsetErrorVerbosity(conn.get(), PQERRORS_DEFAULT);
    PQsetNoticeReceiver(conn.get(), usual_receiver, nullptr);
  }
  // Non-blocking: libpq queues what it cannot send at once, and the program sends it
  // through its own wait (PQflush), where a stop is heard; closing sends the terminate
  // without waiting on a full socket.
  return PQsetnonblocking(conn.get(), 1) == 0 ? Attempt::kConnected : Attempt::kFailed;
}

// The reason of a failed attempt on `conn`, with its line end.
std::string failureOf(const PgConn& conn) {
  return conn ? PQerrorMessage(conn.get()) : "out of memory\n";
}

// The addresses of `entry` to try, each as one attempt's host, hostaddr and port: the
// entry itself where it gives an address, a socket or nothing (libpq's default then), and
// one for each address of its host name otherwise. False, with `reason`, when the name
// resolves to none.
bool addressesOf(const HostEntry& entry, bool shuffled, std::mt19937& random,
                 const ConnectWait& wait, void (*wake)(), long seconds,
                 std::vector<HostEntry>& targets, std::string& reason) {
  targets.clear();
  if (!entry.hostaddr.empty() || entry.host.empty() || isSocketPath(entry.host)) {
    targets.push_back(entry);
    return true;
  }
  std::vector<std::string> addresses;
  // Through the one wait where it can be, so that a stop is heard during the lookup.
  if (wake != nullptr) {
    const LookupWait lookup_wait = [&wait](std::chrono::steady_clock::time_point until) {
      return wait(-1, false, until);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    if (!lookUpHost(entry.host, entry.port, wake, lookup_wait, deadline, addresses, reason)) {
      if (reason == kLookupTimedOut) reason = lookupTimeoutReason(entry.host, seconds);
      return false;
    }
  } else if (!resolveHostName(entry.host, addresses, reason)) {
    return false;
  }
  if (shuffled) std::shuffle(addresses.begin(), addresses.end(), random);
  std::transform(addresses.begin(), addresses.end(), std::back_inserter(targets),
                 [&entry](const std::string& address) {
                   return HostEntry{entry.host, address, entry.port};
                 });
  return true;
}

// Whether libpq's own walk goes on to the next address after the failed attempt `conn`,
// whose text told `failure`: for a server that cannot take connections now (starting up,
// shutting down, in recovery: 57P03), for any other server refusal not; for a failure of
// libpq's own (no code), where the server had not answered yet, or had taken the login
// (a server that target_session_attrs does not take: the server's parameters came in),
// but not where libpq refused what the server answered (its certificate, the
// authentication it asked for).
bool goesOnAfter(const AttemptFailure& failure, const AttemptProgress& progress,
                 const PgConn& conn) {
  if (!failure.code.empty()) return failure.code == "57P03";
  return !progress.answered || PQparameterStatus(conn.get(), "server_version") != nullptr;
}

// Walks the list of `options` address by address, each with `seconds` of its own, over
// every pass that target_session_attrs asks for, until one is connected into
// `connection`, or an address ends the walk where libpq's own would end it (goesOnAfter).
// Otherwise `reason` holds each address's reason, in order.
bool walkAddresses(DbConnection& connection, const ConnectOptions& options,
                   std::vector<HostEntry> entries, long seconds, const NoticeSink& notices,
                   const ConnectWait& wait, void (*wake)(), std::string& reason) {
  std::mt19937 random{std::random_device{}()};
  // libpq 16 and later: hosts in random order, and each name's addresses too.
  const bool shuffled = optionValue(options, "load_balance_hosts") == "random";
  if (shuffled) std::shuffle(entries.begin(), entries.end(), random);
  std::vector<std::string> reasons;
  bool only_settings_refused = true;
  for (const std::string& session_attrs :
       sessionAttrPasses(optionValue(options, "target_session_attrs"))) {
    for (const HostEntry& entry : entries) {
      std::vector<HostEntry> targets;
      std::string lookup_failure;
      if (!addressesOf(entry, shuffled, random, wait, wake, seconds, targets, lookup_failure)) {
        reasons.push_back(lookup_failure);
        only_settings_refused = false;
        continue;
      }
      // libpq names an address it was given alone; one pgmenu looked up is named as libpq
      // names those of its own lookups.
      const bool looked_up =
          entry.hostaddr.empty() && !entry.host.empty() && !isSocketPath(entry.host);
      for (const HostEntry& target : targets) {
        PgConn conn;
        AttemptProgress progress;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        const Attempt attempt = attemptConnect(attemptConninfo(options, target, session_attrs),
                                               notices, wait, deadline, true, conn, progress);
        if (attempt == Attempt::kConnected) {
          connection.reset(conn.release());
          return true;
        }
        only_settings_refused = only_settings_refused && progress.failed_at_start;
        if (attempt == Attempt::kTimedOut) {
          reasons.push_back(
              timeoutReason(PQhost(conn.get()), PQhostaddr(conn.get()), PQport(conn.get())));
          continue;
        }
        const AttemptFailure failure = readAttemptFailure(failureOf(conn));
        reasons.push_back(withHostNames(
            failure.shown, {TriedAddress{target.hostaddr, looked_up ? target.host : ""}}));
        if (!goesOnAfter(failure, progress, conn)) {
          reason.clear();
          for (const std::string& r : reasons) reason += r;
          return false;
        }
      }
    }
  }
  // Settings that libpq refuses (an unknown service, a value it does not take) fail every
  // address alike, before any is tried: that is said once.
  bool alike = only_settings_refused;
  for (const std::string& r : reasons) alike = alike && r == reasons.front();
  reason.clear();
  if (alike && !reasons.empty()) {
    reason = reasons.front();
  } else {
    for (const std::string& r : reasons) reason += r;
  }
  return false;
}

}  // namespace

bool openConnection(DbConnection& connection, const ConnectionSettings& settings,
                    const NoticeSink& notices, std::string& reason, const ConnectWait& wait,
                    void (*wake)()) {
  closeConnection(connection);
  // Without an address libpq would quietly pick a local socket or PGHOST instead, for each
  // empty entry of a list. A service chooses the server itself, as it does for any libpq
  // program.
  const std::vector<std::string> addresses = commaList(settings.hostaddr);
  const bool no_address = std::all_of(addresses.begin(), addresses.end(),
                                      [](const std::string& a) { return a.empty(); });
  if (no_address && !settings.service) {
    reason = "no server address configured; set PGHOSTADDR\n";
    return false;
  }
  std::string conninfo = buildConnectionString(settings);
  // With a time-out, the list is walked here, since libpq's pollable connect gives each
  // address none. One address, or none to give one (libpq then reports why), is left to
  // libpq: its one deadline is that address's.
  ConnectOptions options;
  std::vector<HostEntry> entries;
  long seconds = 0;
  if (effectiveOptions(conninfo, options) && hostEntries(options, entries)) {
    seconds = connectTimeoutSeconds(optionValue(options, "connect_timeout"));
  }
  const bool one_address = entries.size() == 1 && !entries[0].hostaddr.empty();
  if (seconds > 0 && !entries.empty() && !one_address) {
    return walkAddresses(connection, options, entries, seconds, notices, wait, wake, reason);
  }
  // libpq walks the list itself: the names a service gives are looked up first, where a
  // stop is heard.
  auto lookup_deadline = std::chrono::steady_clock::time_point::max();
  std::vector<TriedAddress> tried;
  if (settings.service && wake != nullptr &&
      !lookUpHostNames(conninfo, wake, wait, lookup_deadline, tried, reason)) {
    return false;
  }
  PgConn conn;
  AttemptProgress progress;
  const auto deadline = seconds > 0
                            ? std::chrono::steady_clock::now() + std::chrono::seconds(seconds)
                            : std::chrono::steady_clock::time_point::max();
  const Attempt attempt = attemptConnect(
      conninfo, notices, wait, std::min(lookup_deadline, deadline), false, conn, progress);
  if (attempt == Attempt::kConnected) {
    connection.reset(conn.release());
    return true;
  }
  reason =
      attempt == Attempt::kTimedOut ? "timeout expired\n" : withHostNames(failureOf(conn), tried);
  return false;
}

std::string sqlAsciiSessionStatement(const DbConnection& connection,
                                     const ConnectionSettings& settings) {
  PGconn* conn = connection.get();
  if (conn == nullptr || settings.startup_encoding.empty()) return {};
  const char* database = PQparameterStatus(conn, "server_encoding");
  if (database == nullptr || std::strcmp(database, "SQL_ASCII") != 0 ||
      std::strcmp(pg_encoding_to_char(PQclientEncoding(conn)), "SQL_ASCII") == 0) {
    return {};
  }
  return "SET client_encoding TO 'SQL_ASCII'";
}

bool refusesClientEncoding(const std::string& reason, const std::string& encoding) {
  if (encoding.empty() || !holdsWord(reason, encoding.c_str())) return false;
  // libpq numbers PostgreSQL's encodings from 0 on. A number it names none for is passed
  // over: past the last, or one that a later libpq dropped (libpq 19 has no MULE_INTERNAL,
  // number 7, and names LATIN1 and the rest after it all the same).
  constexpr int kEncodingNumbers = 64;
  for (int number = 0; number < kEncodingNumbers; ++number) {
    const char* name = pg_encoding_to_char(number);
    if (name == nullptr || *name == '\0' || name == encoding) continue;
    if (holdsWord(reason, name)) return true;
  }
  return false;
}

bool openSession(DbConnection& connection, const ConnectionSettings& settings,
                 const NoticeSink& notices, std::string& reason, const ConnectWait& wait,
                 bool& encoding_refused, void (*wake)()) {
  encoding_refused = false;
  if (openConnection(connection, settings, notices, reason, wait, wake)) return true;
  if (!refusesClientEncoding(reason, settings.startup_encoding)) return false;
  ConnectionSettings without = settings;
  without.startup_encoding.clear();
  encoding_refused = true;
  return openConnection(connection, without, notices, reason, wait, wake);
}

bool transactionOpen(const DbConnection& connection) {
  const PGTransactionStatusType status = PQtransactionStatus(connection.get());
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

void closeConnection(DbConnection& connection) { connection.reset(); }
