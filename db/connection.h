#ifndef PGMENU_DB_CONNECTION_H_
#define PGMENU_DB_CONNECTION_H_

#include <libpq-fe.h>

#include <string>

#include "db/owners.h"

// The five values the connection is opened from, and the client encoding.
struct ConnectionSettings {
  std::string hostaddr;  // Numeric server address; empty means not configured.
  std::string port = "5432";
  std::string dbname = "postgres";
  std::string user = "postgres";
  std::string password;  // Empty lets libpq look in its password file.
  // A service is named (PGSERVICE): an empty value above is then left out of the
  // connection string, for the service file, or libpq's default, to supply.
  bool service = false;
  // Empty leaves libpq's default (PGCLIENTENCODING, else the database's encoding); "auto"
  // takes the encoding from the locale. (Initialised, so that the five connection values
  // may be given alone.)
  std::string client_encoding{};
};

// Reads the settings from PGHOSTADDR, PGPORT, PGDATABASE, PGUSER and PGPASSWORD. An unset
// or empty variable leaves the default in place; when PGSERVICE names a service, it leaves
// the value empty instead, so that the service supplies it.
ConnectionSettings settingsFromEnvironment();

// Joins the settings into a keyword/value connection string: hostaddr, port, dbname, user
// and password, in that order (without a service all five, with one only those that are
// not empty), then client_encoding when the settings name one, then
// fallback_application_name='pgmenu'. Each value is in single quotes, with every quote and
// backslash inside it escaped by a backslash.
std::string buildConnectionString(const ConnectionSettings& settings);

// Owns the program's one libpq connection handle, or none, and what cancels a statement
// running on it. The handle is finished, and its cancel freed, when it is replaced, reset
// or when the owner goes away.
class DbConnection {
 public:
  // The handle, or null when none is held. libpq treats a null handle as a missing
  // connection: statements on it fail with the library's own text.
  PGconn* get() const { return conn_.get(); }
  // Takes `conn`; when it is a usable connection, also makes its cancel (PQgetCancel).
  void reset(PGconn* conn = nullptr);

  // What PQcancel needs to cancel a statement on the connection, or null.
  PGcancel* cancelHandle() const { return cancel_.get(); }

 private:
  PgCancel cancel_;
  PgConn conn_;
};

// Asks the server to cancel the statement running on `connection`, through PQcancel: safe
// to call from a signal handler (nothing but PQcancel runs). `connection` is a
// DbConnection*, passed as void* so that it can be handed to a handler. Returns true when
// the request was sent or there is no connection, false with PQcancel's reason in
// `errbuf` otherwise.
bool cancelRunningStatement(void* connection, char* errbuf, int errbuf_size);

// Opens the connection, closing any connection held before. Returns true when the
// connection is usable. Otherwise `connection` holds nothing and `reason` holds why, with
// its line end (libpq's text, or the refusal of settings that name neither a server
// address nor a service).
bool openConnection(DbConnection& connection, const ConnectionSettings& settings,
                    std::string& reason);

// Closes whatever `connection` holds; harmless when it holds nothing.
void closeConnection(DbConnection& connection);

#endif  // PGMENU_DB_CONNECTION_H_
