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
  // The client encoding the start-up asks for (PostgreSQL's name): the terminal's, where
  // startupClientEncoding finds one to ask for; empty through a pipe, and where the
  // settings choose the encoding themselves.
  // (Initialised, so that the five connection values may be given alone.)
  std::string startup_encoding{};
};

// Reads the settings from PGHOSTADDR, PGPORT, PGDATABASE, PGUSER and PGPASSWORD. An unset
// or empty variable leaves the default in place; when PGSERVICE names a service, it leaves
// the value empty instead, so that the service supplies it. An empty PGSERVICE names no
// service: it is removed from the environment, since libpq reads it too.
ConnectionSettings settingsFromEnvironment();

// Joins the settings into a keyword/value connection string: hostaddr, port, dbname, user
// and password, in that order (without a service all five, with one only those that are
// not empty), then fallback_application_name='pgmenu', and client_encoding where the
// settings ask for one. Each value is in single quotes, with every quote and backslash
// inside it escaped by a backslash.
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

// Opens the connection (PQconnectStart, then PQconnectPoll while `wait` waits for the
// socket), closing any connection held before. With a connect_timeout and more than one
// address to try, the list is walked one address at a time, each with the whole time-out
// of its own (db/address_walk.h), and it ends where libpq's own walk would: at a server's
// refusal of the login, but not at one that cannot take connections now (57P03), nor at
// an address that does not answer or is not the server target_session_attrs asks for.
// `notices` takes every notice the server sends, from the first byte of the handshake on.
// Returns true when the connection is usable. Otherwise `connection` holds nothing and
// `reason` holds why, with its line end (libpq's text, for a walked list each address's
// in order, or the refusal of settings that name neither a server address nor a service).
// Host names are looked up first (db/name_lookup.h), on a thread that calls `wake` once
// it is done, while `wait` waits; without `wake` they are looked up blocking.
bool openConnection(DbConnection& connection, const ConnectionSettings& settings,
                    const NoticeSink& notices, std::string& reason, const ConnectWait& wait,
                    void (*wake)() = nullptr);

// Opens the connection as openConnection does. Where the start-up asked for a client
// encoding and the server refused it (it cannot convert between that encoding and the
// database's), connects once more without it: `encoding_refused` then says so, and the
// session is in the database's encoding.
bool openSession(DbConnection& connection, const ConnectionSettings& settings,
                 const NoticeSink& notices, std::string& reason, const ConnectWait& wait,
                 bool& encoding_refused, void (*wake)() = nullptr);

// True when `connection` is inside a transaction, open or failed, that closing the
// connection rolls back.
bool transactionOpen(const DbConnection& connection);

// Closes whatever `connection` holds; harmless when it holds nothing.
void closeConnection(DbConnection& connection);

#endif  // PGMENU_DB_CONNECTION_H_
