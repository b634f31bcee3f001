#include "db/connection.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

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
  using std::chrono::steady_clock;
  // A value that is no number counts as none.
  long seconds = std::strtol(optionOf(conn, "connect_timeout").c_str(), nullptr, 10);
  if (seconds <= 0) return steady_clock::time_point::max();
  // As libpq: a time-out of one second would end attempts that had barely begun. A day at
  // most, so that the sum below stays in range.
  constexpr long kDay = 24L * 3600L;
  if (seconds < 2) seconds = 2;
  if (seconds > kDay) seconds = kDay;
  return steady_clock::now() + std::chrono::seconds(seconds);
}

bool openConnection(DbConnection& connection, const ConnectionSettings& settings,
                    const NoticeSink& notices, std::string& reason, const ConnectWait& wait) {
  closeConnection(connection);
  // Without an address libpq would quietly pick a local socket or PGHOST instead. A service
  // chooses the server itself, as it does for any libpq program.
  if (settings.hostaddr.empty() && !settings.service) {
    reason = "no server address configured; set PGHOSTADDR\n";
    return false;
  }
  connection.reset(PQconnectStart(buildConnectionString(settings).c_str()));
  PGconn* conn = connection.get();
  if (conn == nullptr) {
    reason = "out of memory\n";
    return false;
  }
  // Set before the handshake runs, so that a notice sent during it (a warning after the
  // authentication) takes the same way as every later one.
  PQsetNoticeProcessor(conn, notices.processor, notices.arg);
  const auto deadline = connectDeadline(conn);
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
