#include "db/connection.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "db/address_walk.h"
#include "db/client_encoding.h"
#include "db/connect_attempt.h"
#include "db/libpq_symbols.h"

namespace {

// The value of the variable `name`, or null when it is unset or empty.
const char* variable(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? text : nullptr;
}

void setFromEnvironment(std::string& value, const char* name) {
  if (const char* text = variable(name)) value = text;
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
