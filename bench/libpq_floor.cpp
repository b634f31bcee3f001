// The floor for pgmenu's listing: what libpq itself costs to receive a query's rows the
// way pgmenu receives them (the same statements through the cursor, in the same row mode:
// chunks where the loaded libpq has them, single rows elsewhere), with nothing formatted
// or written. Connects with libpq's environment variables (PGHOSTADDR,
// PGPORT, ...) and takes the query as its only argument; prints the row count.
#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <string>

#include "db/owners.h"
#include "db/row_mode.h"
#include "menu/cursor_query.h"

namespace {

bool succeeded(PGconn* conn, const std::string& sql) {
  const PgResult result(PQexec(conn, sql.c_str()));
  return PQresultStatus(result.get()) == PGRES_COMMAND_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: libpq_floor QUERY\n");
    return 2;
  }
  const PgConn conn(PQconnectdb(""));
  if (PQstatus(conn.get()) != CONNECTION_OK || !succeeded(conn.get(), "BEGIN") ||
      !succeeded(conn.get(), std::string(kCursorPrefix) + argv[1]) ||
      PQsendQuery(conn.get(), "FETCH ALL in myportal") == 0) {
    std::fprintf(stderr, "libpq_floor: %s", PQerrorMessage(conn.get()));
    return 1;
  }
  selectRowMode(conn.get());
  long rows = 0;
  bool ok = true;
  while (const PgResult result{PQgetResult(conn.get())}) {
    const ExecStatusType status = PQresultStatus(result.get());
    if (carriesSomeRows(status)) {
      rows += PQntuples(result.get());
    } else if (status != PGRES_TUPLES_OK) {
      ok = false;
    }
  }
  succeeded(conn.get(), "CLOSE myportal");
  succeeded(conn.get(), "END");
  if (!ok) {
    std::fprintf(stderr, "libpq_floor: %s", PQerrorMessage(conn.get()));
    return 1;
  }
  std::printf("%ld rows in %s\n", rows, rowMode() == RowMode::kChunks ? "chunks" : "single rows");
  return 0;
}
