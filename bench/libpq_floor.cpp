// The floors for pgmenu's listing. Receiving: what libpq itself costs to receive a query's
// rows the way pgmenu receives them (the same statements through the cursor, sent together
// as one pipeline, in the same row mode: chunks where the loaded libpq has them, single
// rows elsewhere), with nothing
// formatted or written. With --values, the floor of any program on libpq's public API:
// the same, and PQgetvalue and PQgetlength called once per value, the lengths summed.
// Connects with libpq's environment variables (PGHOSTADDR, PGPORT, ...) and takes the
// query as its last argument; prints the row count (and the bytes, with --values).
#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "db/owners.h"
#include "db/pipeline.h"
#include "db/row_mode.h"
#include "menu/cursor_query.h"

namespace {

// True when the pipeline's next statement gives `wanted`; its results are then read to
// their end.
bool succeeded(PGconn* conn, ExecStatusType wanted) {
  std::string reason;
  return PQresultStatus(nextResult(conn, {}).get()) == wanted &&
         skipToEndOfStatement(conn, {}, reason);
}

}  // namespace

int main(int argc, char** argv) {
  const bool values = argc == 3 && std::strcmp(argv[1], "--values") == 0;
  if (argc != 2 && !values) {
    std::fprintf(stderr, "usage: libpq_floor [--values] QUERY\n");
    return 2;
  }
  const std::string declare = std::string(kCursorPrefix) + argv[argc - 1];
  const char* const statements[] = {"BEGIN", declare.c_str(), "FETCH ALL in myportal",
                                    "CLOSE myportal", "END"};
  const PgConn conn(PQconnectdb(""));
  std::string reason;
  if (PQstatus(conn.get()) != CONNECTION_OK ||
      sendPipeline(conn.get(), statements, 5, reason) != 5 ||
      !succeeded(conn.get(), PGRES_COMMAND_OK) || !succeeded(conn.get(), PGRES_COMMAND_OK) ||
      !selectRowMode(conn.get())) {
    std::fprintf(stderr, "libpq_floor: %s%s", PQerrorMessage(conn.get()), reason.c_str());
    return 1;
  }
  long rows = 0;
  unsigned long long bytes = 0;
  unsigned long long first_bytes = 0;
  bool ok = true;
  while (const PgResult result{nextResult(conn.get(), {})}) {
    const ExecStatusType status = PQresultStatus(result.get());
    if (carriesSomeRows(status)) {
      const int count = PQntuples(result.get());
      rows += count;
      if (!values) continue;
      const int columns = PQnfields(result.get());
      for (int row = 0; row < count; ++row) {
        for (int column = 0; column < columns; ++column) {
          // The first byte of each value is read, as any use of it would.
          first_bytes += static_cast<unsigned char>(*PQgetvalue(result.get(), row, column));
          bytes += static_cast<unsigned long long>(PQgetlength(result.get(), row, column));
        }
      }
    } else if (status != PGRES_TUPLES_OK) {
      ok = false;
    }
  }
  ok = ok && succeeded(conn.get(), PGRES_COMMAND_OK) && succeeded(conn.get(), PGRES_COMMAND_OK);
  ok = finishPipeline(conn.get(), {}, reason) && ok;
  if (!ok) {
    std::fprintf(stderr, "libpq_floor: %s%s", PQerrorMessage(conn.get()), reason.c_str());
    return 1;
  }
  std::printf("%ld rows in %s", rows, rowMode() == RowMode::kChunks ? "chunks" : "single rows");
  if (values) std::printf(", %llu bytes of values (first bytes sum to %llu)", bytes, first_bytes);
  std::printf("\n");
  return 0;
}
