#include "db/cursor_query.h"

#include <cstring>

#include "db/output_buffer.h"
#include "db/result.h"

static_assert(kCursorPrefixLength == 28, "the query is read at offset 28");

namespace {

constexpr char kDeclareFailed[] = "DECLARE CURSOR";
constexpr char kFetchFailed[] = "FETCH ALL";

void appendHeader(OutputBuffer& out, const PGresult* result) {
  const int columns = PQnfields(result);
  for (int column = 0; column < columns; ++column) {
    const char* name = PQfname(result, column);
    out.appendPadded(name, std::strlen(name), kColumnWidth);
  }
  out.append("\n\n", 2);
}

void appendRows(OutputBuffer& out, const PGresult* result) {
  const int rows = PQntuples(result);
  const int columns = PQnfields(result);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      out.appendPadded(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)), kColumnWidth);
    }
    out.appendChar('\n');
  }
}

// Sends "FETCH ALL in myportal" and prints the table as the rows arrive. Nothing of the
// table is printed unless a row or the final status has arrived, so a fetch that the
// server refuses prints only its failure. Returns after every result has been read.
void fetchAndPrint(const Console& console, PGconn* conn) {
  if (PQsendQuery(conn, "FETCH ALL in myportal") == 0) {
    writeFailure(console, kFetchFailed, PQerrorMessage(conn));
    return;
  }
  // Without single-row mode the rows still arrive, all in one result.
  PQsetSingleRowMode(conn);

  OutputBuffer out(console.out);
  bool table_begun = false;
  bool failed = false;
  while (PgResult result{PQgetResult(conn)}) {
    const ExecStatusType status = PQresultStatus(result.get());
    if (failed) continue;  // Drain what follows a failure.
    if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
      if (!table_begun) {
        appendHeader(out, result.get());
        table_begun = true;
      }
      appendRows(out, result.get());
    } else {
      failed = true;
      out.flush();  // What was received before a broken transfer is kept.
      writeFailure(console, kFetchFailed, PQerrorMessage(conn));
    }
  }
  out.flush();
  if (out.writeError() != 0) {
    writeFailure(console, "Writing the listing", std::strerror(out.writeError()));
    std::fputc('\n', console.err);
  }
}

}  // namespace

void runCursorQuery(const Console& console, DbConnection& connection, StatementBuffer& buffer) {
  buffer.clear();
  std::memcpy(buffer.data, kCursorPrefix, kCursorPrefixLength + 1);
  writeOut(console, "\nEnter the SELECT query: ");

  switch (readStatementLine(console, buffer, kCursorPrefixLength)) {
    case StatementRead::kStored:
      break;
    case StatementRead::kEndOfInput:
      return;
    case StatementRead::kTooLong:
      writeFailure(console, kDeclareFailed, "query longer than 227 characters\n");
      return;
    case StatementRead::kContainsNul:
      writeFailure(console, kDeclareFailed, "query contains a NUL byte\n");
      return;
  }

  PGconn* conn = connection.get();
  if (!hasStatus(execute(conn, "BEGIN"), PGRES_COMMAND_OK)) {
    writeFailure(console, "BEGIN command", PQerrorMessage(conn));
    return;
  }
  if (!hasStatus(execute(conn, buffer.data), PGRES_COMMAND_OK)) {
    writeFailure(console, kDeclareFailed, PQerrorMessage(conn));
    execute(conn, "END");
    return;
  }
  fetchAndPrint(console, conn);
  execute(conn, "CLOSE myportal");
  execute(conn, "END");
}
