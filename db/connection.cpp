#include "db/connection.h"

#include <cstdlib>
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

bool openConnection(DbConnection& connection, const ConnectionSettings& settings,
                    std::string& reason) {
  closeConnection(connection);
  // Without an address libpq would quietly pick a local socket or PGHOST instead. A service
  // chooses the server itself, as it does for any libpq program.
  if (settings.hostaddr.empty() && !settings.service) {
    reason = "no server address configured; set PGHOSTADDR\n";
    return false;
  }
  connection.reset(PQconnectdb(buildConnectionString(settings).c_str()));
  if (PQstatus(connection.get()) == CONNECTION_OK) return true;
  reason = PQerrorMessage(connection.get());
  closeConnection(connection);
  return false;
}

void closeConnection(DbConnection& connection) { connection.reset(); }

void DbConnection::reset(PGconn* conn) {
  // The old cancel goes first: it must never outlive its connection.
  cancel_.reset();
  conn_.reset(conn);
  if (conn != nullptr && PQstatus(conn) == CONNECTION_OK) cancel_.reset(PQgetCancel(conn));
}

bool cancelRunningStatement(void* connection, char* errbuf, int errbuf_size) {
  PGcancel* cancel = static_cast<const DbConnection*>(connection)->cancelHandle();
  return cancel == nullptr || PQcancel(cancel, errbuf, errbuf_size) == 1;
}
