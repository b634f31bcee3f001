#include "db/connection.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "db/libpq_symbols.h"
#include "db/result.h"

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

// The time the handshake may take in all, from its connect_timeout (the setting or
// PGCONNECT_TIMEOUT), in milliseconds; -1 for no limit. As libpq does, a limit of one
// second is taken as two.
int handshakeLimit(PGconn* conn) {
  long seconds = 0;
  if (PQconninfoOption* options = PQconninfo(conn)) {
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
      if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val != nullptr) {
        // A value that is no number counts as none.
        seconds = std::strtol(o->val, nullptr, 10);
      }
    }
    PQconninfoFree(options);
  }
  if (seconds <= 0) return -1;
  constexpr long kDay = 24L * 3600L;
  if (seconds > kDay) seconds = kDay;
  return static_cast<int>(seconds < 2 ? 2 : seconds) * 1000;
}

// Waits until the socket of `conn` is ready for what PQconnectPoll asked, or `limit`
// milliseconds have passed (-1: no limit). False on time-out.
bool waitForSocket(PGconn* conn, PostgresPollingStatusType polling, int limit) {
#ifdef _WIN32
  WSAPOLLFD waiting{static_cast<SOCKET>(PQsocket(conn)),
                    static_cast<SHORT>(polling == PGRES_POLLING_READING ? POLLRDNORM : POLLWRNORM),
                    0};
  return WSAPoll(&waiting, 1, limit) != 0;
#else
  pollfd waiting{PQsocket(conn),
                 static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
  for (;;) {
    const int ready = poll(&waiting, 1, limit);
    if (ready >= 0 || errno != EINTR) return ready != 0;
  }
#endif
}

// Runs the handshake that PQconnectStart began to its end; PQstatus then tells how it
// ended. Returns false when it took longer than connect_timeout allows.
bool runHandshake(PGconn* conn) {
  using Clock = std::chrono::steady_clock;
  const int limit = handshakeLimit(conn);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit);
  // Before the first poll, libpq waits for the socket to take the connect's first bytes.
  PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
  while (polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
    int left = -1;
    if (limit >= 0) {
      const auto rest =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (rest.count() <= 0) return false;
      left = static_cast<int>(rest.count());
    }
    if (!waitForSocket(conn, polling, left)) return false;
    polling = PQconnectPoll(conn);
  }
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

bool openConnection(DbConnection& connection, const ConnectionSettings& settings,
                    const NoticeSink& notices, std::string& reason) {
  closeConnection(connection);
  // Without an address libpq would quietly pick a local socket or PGHOST instead. A service
  // chooses the server itself, as it does for any libpq program.
  if (settings.hostaddr.empty() && !settings.service) {
    reason = "no server address configured; set PGHOSTADDR\n";
    return false;
  }
  PgConn conn(PQconnectStart(buildConnectionString(settings).c_str()));
  if (!conn) {
    reason = "out of memory\n";
    return false;
  }
  // Set before the handshake runs, so that a notice sent during it (a warning after the
  // authentication) takes the same way as every later one.
  PQsetNoticeProcessor(conn.get(), notices.processor, notices.arg);
  if (PQstatus(conn.get()) != CONNECTION_BAD && !runHandshake(conn.get())) {
    reason = "timeout expired\n";
    return false;
  }
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    reason = PQerrorMessage(conn.get());
    return false;
  }
  connection.reset(conn.release());
  return true;
}

EncodingSwitch switchToTerminalEncoding(const DbConnection& connection,
                                        const ConnectionSettings& settings) {
  PGconn* conn = connection.get();
  const std::string& wanted = settings.terminal_encoding;
  // SQL_ASCII on either side converts nothing: a session of a SQL_ASCII database switched
  // to another encoding would only have every row that is not valid in it refused.
  const std::string session = conn != nullptr ? pg_encoding_to_char(PQclientEncoding(conn)) : "";
  if (conn == nullptr || wanted.empty() || wanted == "SQL_ASCII" || session == "SQL_ASCII" ||
      wanted == session) {
    return EncodingSwitch::kNotNeeded;
  }
  // A client encoding in the settings (PGCLIENTENCODING, or the service's) is the person's
  // choice, and wins.
  bool chosen = false;
  if (PQconninfoOption* options = PQconninfo(conn)) {
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
      if (std::strcmp(o->keyword, "client_encoding") == 0 && o->val != nullptr) {
        chosen = *o->val != '\0';
      }
    }
    PQconninfoFree(options);
  }
  if (chosen) return EncodingSwitch::kNotNeeded;
  // The name is one of PostgreSQL's own (letters, digits and underscores).
  const std::string sql = "SET client_encoding TO '" + wanted + "'";
  return hasStatus(execute(conn, sql.c_str()), PGRES_COMMAND_OK) ? EncodingSwitch::kSwitched
                                                                 : EncodingSwitch::kRefused;
}

void closeConnection(DbConnection& connection) { connection.reset(); }

void DbConnection::reset(PGconn* conn) {
  // The old cancel goes first: it must never outlive its connection.
  cancel_.reset();
  conn_.reset(conn);
  if (conn != nullptr && PQstatus(conn) == CONNECTION_OK) cancel_.reset(PQgetCancel(conn));
}

bool cancelRunningStatement(void* connection, char* errbuf, int errbuf_size) {
  PGcancel* cancel = static_cast<const DbConnection*>(connection)->cancel();
  return cancel == nullptr || PQcancel(cancel, errbuf, errbuf_size) == 1;
}
