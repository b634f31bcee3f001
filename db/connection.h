#ifndef PGMENU_DB_CONNECTION_H_
#define PGMENU_DB_CONNECTION_H_

#include <libpq-fe.h>

#include <chrono>
#include <functional>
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
  // The encoding of the terminal that the session's texts are shown on and typed at
  // (PostgreSQL's name), or empty through a pipe or when PostgreSQL has none for it. It is
  // not asked for while connecting, since a startup encoding that the server refuses fails
  // the whole connect: terminalEncodingStatement's SET asks for it once connected.
  // (Initialised, so that the five connection values may be given alone.)
  std::string terminal_encoding{};
};

// Reads the settings from PGHOSTADDR, PGPORT, PGDATABASE, PGUSER and PGPASSWORD. An unset
// or empty variable leaves the default in place; when PGSERVICE names a service, it leaves
// the value empty instead, so that the service supplies it. An empty PGSERVICE names no
// service: it is removed from the environment, since libpq reads it too.
ConnectionSettings settingsFromEnvironment();

// Joins the settings into a keyword/value connection string: hostaddr, port, dbname, user
// and password, in that order (without a service all five, with one only those that are
// not empty), then fallback_application_name='pgmenu'. Each value is in single quotes,
// with every quote and backslash inside it escaped by a backslash.
std::string buildConnectionString(const ConnectionSettings& settings);

// Owns the program's one libpq connection handle, or none. The handle is finished when it
// is replaced, reset or when the owner goes away.
class DbConnection {
 public:
  // The handle, or null when none is held. libpq treats a null handle as a missing
  // connection: statements on it fail with the library's own text.
  PGconn* get() const { return conn_.get(); }
  // Takes `conn`.
  void reset(PGconn* conn = nullptr) { conn_.reset(conn); }

 private:
  PgConn conn_;
};

// How the connect waits for the connection's socket: until it is ready for reading (or,
// `for_writing`, for writing), or `deadline` has passed, when it returns false. With a
// socket below 0 it waits for the wake-up alone (a name looked up on a thread of its own,
// which wakes it once done), and returns true once woken.
using ConnectWait = std::function<bool(int socket, bool for_writing,
                                       std::chrono::steady_clock::time_point deadline)>;

// Where the connection's notices go: PQsetNoticeProcessor's function and its argument.
struct NoticeSink {
  PQnoticeProcessor processor;
  void* arg;
};

// The deadline of a connect that starts now on `conn`: connect_timeout as libpq reads it
// (PQconninfo: the connection string, the environment or the service), for the whole
// attempt, every address of a list included; none when it is unset or zero.
std::chrono::steady_clock::time_point connectDeadline(PGconn* conn);

// Opens the connection (PQconnectStart, then PQconnectPoll while `wait` waits for the
// socket), closing any connection held before. `notices` takes every notice the server
// sends, from the first byte of the handshake on. Returns true when the connection is
// usable. Otherwise `connection` holds nothing and `reason` holds why, with its line end
// (libpq's text, or the refusal of settings that name neither a server address nor a
// service). Where a service names its server by a host name, the name is looked up first
// (db/name_lookup.h), on a thread that calls `wake` once it is done, while `wait` waits;
// without `wake` libpq looks it up itself, blocking.
bool openConnection(DbConnection& connection, const ConnectionSettings& settings,
                    const NoticeSink& notices, std::string& reason, const ConnectWait& wait,
                    void (*wake)() = nullptr);

// The one SET client_encoding that switches the session held by `connection` to
// `settings.terminal_encoding`, or an empty text when nothing needs to be sent: no terminal
// encoding, SQL_ASCII on either side, the session's own, or the settings
// (PGCLIENTENCODING, a service) chose the client encoding.
std::string terminalEncodingStatement(const DbConnection& connection,
                                      const ConnectionSettings& settings);

// True when `connection` is inside a transaction, open or failed, that closing the
// connection rolls back.
bool transactionOpen(const DbConnection& connection);

// Closes whatever `connection` holds; harmless when it holds nothing.
void closeConnection(DbConnection& connection);

#endif  // PGMENU_DB_CONNECTION_H_
