#include "db/connection.h"

#include <cstdlib>
#include <cstring>
#include <utility>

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

}  // namespace

ConnectionSettings settingsFromEnvironment() {
  ConnectionSettings settings;
  // libpq reads the service file itself; what the environment sets goes into the
  // connection string and so wins over the service.
  if (variable("PGSERVICE") != nullptr) settings = {"", "", "", "", "", true};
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
  if (!settings.client_encoding.empty()) {
    appendQuoted(out, "client_encoding", settings.client_encoding);
  }
  // The server shows this name unless PGAPPNAME or the service gives another.
  appendQuoted(out, "fallback_application_name", "pgmenu");
  return out;
}

std::chrono::steady_clock::time_point connectDeadline(PGconn* conn) {
  using std::chrono::steady_clock;
  long seconds = 0;
  if (PQconninfoOption* options = PQconninfo(conn)) {
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
      if (std::strcmp(option->keyword, "connect_timeout") == 0 && option->val != nullptr) {
        seconds = std::strtol(option->val, nullptr, 10);
      }
    }
    PQconninfoFree(options);
  }
  if (seconds <= 0) return steady_clock::time_point::max();
  // As libpq: a time-out of one second would end attempts that had barely begun.
  if (seconds < 2) seconds = 2;
  return steady_clock::now() + std::chrono::seconds(seconds);
}

bool openConnection(DbConnection& connection, const ConnectionSettings& settings,
                    std::string& reason, const ConnectWait& wait) {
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
  if (PQstatus(conn) == CONNECTION_OK) return true;
  reason = PQerrorMessage(conn);
  closeConnection(connection);
  return false;
}

void closeConnection(DbConnection& connection) { connection.reset(); }
