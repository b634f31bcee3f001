#include "db/connection.h"

#include <cstdlib>

namespace {

void setFromEnvironment(std::string& value, const char* name) {
  const char* text = std::getenv(name);
  if (text != nullptr && *text != '\0') value = text;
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
  setFromEnvironment(settings.hostaddr, "PGHOSTADDR");
  setFromEnvironment(settings.port, "PGPORT");
  setFromEnvironment(settings.dbname, "PGDATABASE");
  setFromEnvironment(settings.user, "PGUSER");
  setFromEnvironment(settings.password, "PGPASSWORD");
  return settings;
}

std::string buildConnectionString(const ConnectionSettings& settings) {
  std::string out;
  appendQuoted(out, "hostaddr", settings.hostaddr);
  appendQuoted(out, "port", settings.port);
  appendQuoted(out, "dbname", settings.dbname);
  appendQuoted(out, "user", settings.user);
  appendQuoted(out, "password", settings.password);
  return out;
}

bool openConnection(DbConnection& connection, const ConnectionSettings& settings,
                    std::string& reason) {
  closeConnection(connection);
  // Without an address libpq would quietly pick a local socket or PGHOST instead.
  if (settings.hostaddr.empty()) {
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
  PGcancel* cancel = static_cast<const DbConnection*>(connection)->cancel();
  return cancel == nullptr || PQcancel(cancel, errbuf, errbuf_size) == 1;
}
