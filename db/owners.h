#ifndef PGMENU_DB_OWNERS_H_
#define PGMENU_DB_OWNERS_H_

#include <libpq-fe.h>

#include <memory>

// The owners of libpq's handles. Wrap every handle the moment libpq returns it, before
// looking at it; the owner releases it on every path.

struct PGresultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};

// Owns one libpq result.
using PgResult = std::unique_ptr<PGresult, PGresultDeleter>;

struct PGconnDeleter {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};

// Owns one libpq connection handle. A failed PQconnectdb still returns a handle that must
// be finished, so wrap that one too.
using PgConn = std::unique_ptr<PGconn, PGconnDeleter>;

struct PGcancelDeleter {
  void operator()(PGcancel* cancel) const { PQfreeCancel(cancel); }
};

// Owns what PQgetCancel made for one connection.
using PgCancel = std::unique_ptr<PGcancel, PGcancelDeleter>;

#endif  // PGMENU_DB_OWNERS_H_
