#include "db/connection.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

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

void appendQuoted(std::string& out, const char* keyword, const std::string& value) {
  if (!out.empty()) out += ' ';
  out += keyword;
  out += "='";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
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

// The deadline `seconds` (connect_timeout's text) from now: none when it is unset, zero or
// no number.
std::chrono::steady_clock::time_point deadlineAfter(const std::string& seconds_text) {
  using std::chrono::steady_clock;
  long seconds = std::strtol(seconds_text.c_str(), nullptr, 10);
  if (seconds <= 0) return steady_clock::time_point::max();
  // As libpq: a time-out of one second would end attempts that had barely begun. A day at
  // most, so that the sum below stays in range.
  constexpr long kDay = 24L * 3600L;
  if (seconds < 2) seconds = 2;
  if (seconds > kDay) seconds = kDay;
  return steady_clock::now() + std::chrono::seconds(seconds);
}

// The items of one of libpq's comma-separated lists (host, hostaddr, port).
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items(1);
  for (const char c : text) {
    if (c == ',') {
      items.emplace_back();
    } else {
      items.back() += c;
    }
  }
  return items;
}

std::string joinList(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    text += items[i];
  }
  return text;
}

// The value of `keyword` that libpq connects with for `parsed` (a parsed connection
// string): its own, else libpq's default for it (the environment, the service PGSERVICE
// names).
std::string effectiveOption(const PQconninfoOption* parsed, const PQconninfoOption* defaults,
                            const char* keyword) {
  for (const PQconninfoOption* o = parsed; o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, keyword) == 0 && o->val != nullptr) return o->val;
  }
  for (const PQconninfoOption* o = defaults; o != nullptr && o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, keyword) == 0 && o->val != nullptr) return o->val;
  }
  return {};
}

// True when libpq would look `host` up by name: not empty, and not a socket's directory.
bool isHostName(const std::string& host) {
  return !host.empty() && host[0] != '/' && host[0] != '@' &&
         !(host.size() > 2 && host[1] == ':' && (host[2] == '\\' || host[2] == '/'));
}

// Looks up through `wait` each host name that libpq would look up itself for `conninfo`
// (one a service's host= names, with no hostaddr beside it), and adds to `conninfo` the
// lists that make libpq try each address found in turn, under its name: host and hostaddr
// side by side, and the port of each. libpq's own lookup would block, and no stop would be
// heard meanwhile. Returns false with `reason` when no host is left to try, or the deadline
// passed.
bool lookUpHostNames(std::string& conninfo, void (*wake)(), const ConnectWait& wait,
                     std::chrono::steady_clock::time_point& deadline, std::string& reason) {
  char* error = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &error);
  if (parsed == nullptr) {
    PQfreemem(error);
    return true;  // The connect reports it.
  }
  PQconninfoOption* defaults = PQconndefaults();
  const std::vector<std::string> hosts = splitList(effectiveOption(parsed, defaults, "host"));
  const std::vector<std::string> addresses =
      splitList(effectiveOption(parsed, defaults, "hostaddr"));
  const std::vector<std::string> ports = splitList(effectiveOption(parsed, defaults, "port"));
  deadline = deadlineAfter(effectiveOption(parsed, defaults, "connect_timeout"));
  PQconninfoFree(parsed);
  PQconninfoFree(defaults);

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
      if (failure == "timeout expired\n") {
        reason = failure;
        return false;
      }
      continue;  // As libpq: on to the next host.
    }
    for (const std::string& address : found) {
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
  return out;
}

std::chrono::steady_clock::time_point connectDeadline(PGconn* conn) {
  return deadlineAfter(optionOf(conn, "connect_timeout"));
}

bool openConnection(DbConnection& connection, const ConnectionSettings& settings,
                    const NoticeSink& notices, std::string& reason, const ConnectWait& wait,
                    void (*wake)()) {
  closeConnection(connection);
  // Without an address libpq would quietly pick a local socket or PGHOST instead. A service
  // chooses the server itself, as it does for any libpq program.
  if (settings.hostaddr.empty() && !settings.service) {
    reason = "no server address configured; set PGHOSTADDR\n";
    return false;
  }
  std::string conninfo = buildConnectionString(settings);
  auto lookup_deadline = std::chrono::steady_clock::time_point::max();
  if (settings.service && wake != nullptr &&
      !lookUpHostNames(conninfo, wake, wait, lookup_deadline, reason)) {
    return false;
  }
  connection.reset(PQconnectStart(conninfo.c_str()));
  PGconn* conn = connection.get();
  if (conn == nullptr) {
    reason = "out of memory\n";
    return false;
  }
  // Set before the handshake runs, so that a notice sent during it (a warning after the
  // authentication) takes the same way as every later one.
  PQsetNoticeProcessor(conn, notices.processor, notices.arg);
  // One connect_timeout for the whole attempt, the names' lookup included.
  const auto deadline = std::min(lookup_deadline, connectDeadline(conn));
  // Before the first poll the socket counts as ready for writing.
  PostgresPollingStatusType polled =
      PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (polled == PGRES_POLLING_READING || polled == PGRES_POLLING_WRITING) {
    if (!wait(PQsocket(conn), polled == PGRES_POLLING_WRITING, deadline)) {
      reason = "timeout expired\n";
      closeConnection(connection);
      return false;
    }
    polled = PQconnectPoll(conn);
  }
  // Non-blocking: libpq queues what it cannot send at once, and the program sends it
  // through its own wait (PQflush), where a stop is heard; closing sends the terminate
  // without waiting on a full socket.
  if (PQstatus(conn) == CONNECTION_OK && PQsetnonblocking(conn, 1) == 0) return true;
  reason = PQerrorMessage(conn);
  closeConnection(connection);
  return false;
}

std::string terminalEncodingStatement(const DbConnection& connection,
                                      const ConnectionSettings& settings) {
  PGconn* conn = connection.get();
  const std::string& wanted = settings.terminal_encoding;
  // SQL_ASCII on either side converts nothing: a session of a SQL_ASCII database switched
  // to another encoding would only have every row that is not valid in it refused.
  const std::string session = conn != nullptr ? pg_encoding_to_char(PQclientEncoding(conn)) : "";
  if (conn == nullptr || wanted.empty() || wanted == "SQL_ASCII" || session == "SQL_ASCII" ||
      wanted == session) {
    return {};
  }
  // A client encoding in the settings (PGCLIENTENCODING, or the service's) is the person's
  // choice, and wins.
  if (!optionOf(conn, "client_encoding").empty()) return {};
  // The name is one of PostgreSQL's own (letters, digits and underscores).
  return "SET client_encoding TO '" + wanted + "'";
}

bool transactionOpen(const DbConnection& connection) {
  const PGTransactionStatusType status = PQtransactionStatus(connection.get());
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

void closeConnection(DbConnection& connection) { connection.reset(); }
