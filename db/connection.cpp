#include "db/connection.h"

#include <cstdlib>

#include "console/console_input.h"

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

// Server notices (warnings, NOTICE messages) go to the error stream in order with our own
// output.
void forwardNotice(void* arg, const char* message) {
  const Console& console = *static_cast<const Console*>(arg);
  std::fflush(console.out);
  std::fputs(message, console.err);
  std::fflush(console.err);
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

bool openConnection(const Console& console, DbConnection& connection,
                    const ConnectionSettings& settings) {
  closeConnection(connection);

  // Without an address libpq would quietly pick a local socket or PGHOST instead.
  if (settings.hostaddr.empty()) {
    writeFailure(console, "Connection to database",
                 "no server address configured; set PGHOSTADDR\n");
  } else {
    connection.reset(PQconnectdb(buildConnectionString(settings).c_str()));
    if (PQstatus(connection.get()) == CONNECTION_OK) {
      // libpq hands the pointer back to forwardNotice as void*, which only reads through
      // it. The console outlives the connection: both belong to the menu loop.
      PQsetNoticeProcessor(connection.get(), forwardNotice, const_cast<Console*>(&console));
      writeOut(console, "\nConnection successful\n");
      return true;
    }
    writeFailure(console, "Connection to database", PQerrorMessage(connection.get()));
    closeConnection(connection);
  }
  writeOut(console, "\nPress enter to exit.\n");
  waitForEnter(console);
  return false;
}

void closeConnection(DbConnection& connection) { connection.reset(); }
