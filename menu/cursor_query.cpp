#include "menu/cursor_query.h"

#include <cstring>

#include "console/output_buffer.h"
#include "console/stop_signals.h"
#include "db/result.h"
#include "db/row_mode.h"
#include "display/column_layout.h"
#include "display/error_stream.h"
#include "menu/statement_prompt.h"

static_assert(kCursorPrefixLength == 28, "the query is read at offset 28");

namespace {

constexpr char kDeclareFailed[] = "DECLARE CURSOR";
constexpr char kFetchFailed[] = "FETCH ALL";

void appendHeader(OutputBuffer& out, const ColumnLayout& layout, const PGresult* result) {
  const int columns = PQnfields(result);
  for (int column = 0; column < columns; ++column) {
    const char* name = PQfname(result, column);
    layout.append(out, name, std::strlen(name));
  }
  out.append("\n\n", 2);
}

// Sends "FETCH ALL in myportal" and prints the table as the rows arrive. Nothing of the
// table is printed unless a row or the final status has arrived, so a fetch that the
// server refuses prints only its failure. Returns true when the fetch succeeded, after
// every result has been read.
bool fetchAndPrint(const Console& console, PGconn* conn) {
  if (PQsendQuery(conn, "FETCH ALL in myportal") == 0) {
    writeFailure(console, kFetchFailed, PQerrorMessage(conn));
    return false;
  }
  // If libpq refuses the row mode, the rows still arrive, all in one result.
  selectRowMode(conn);

  ColumnLayout layout(PQclientEncoding(conn), kColumnWidth, console.out_is_terminal,
                      console.terminal_encoding_known);
  OutputBuffer out(console.out);
  bool table_begun = false;
  bool failed = false;
  while (PgResult result{PQgetResult(conn)}) {
    const ExecStatusType status = PQresultStatus(result.get());
    if (failed) continue;  // Drain what follows a failure.
    if (carriesSomeRows(status) || status == PGRES_TUPLES_OK) {
      if (!table_begun) {
        appendHeader(out, layout, result.get());
        table_begun = true;
      }
      layout.appendRows(out, result.get());
    } else {
      failed = true;
      out.flush();  // What was received before a broken transfer is kept.
      writeFailure(console, kFetchFailed, PQerrorMessage(conn));
    }
  }
  out.flush();
  if (out.writeError() != 0) {
    writeFailure(console, "Writing the listing", std::strerror(out.writeError()));
  }
  return !failed;
}

// Ends the listing's own transaction. When the listing succeeded, a failing END means
// that its work was rolled back after all, and the person is told.
void endTransaction(const Console& console, PGconn* conn, bool listed) {
  const PgResult end = execute(conn, "END");
  if (!listed) return;
  if (!hasStatus(end, PGRES_COMMAND_OK)) {
    writeFailure(console, "END command", PQerrorMessage(conn));
  } else if (std::strcmp(PQcmdStatus(end.get()), "ROLLBACK") == 0) {
    writeFailure(console, "END command", "the transaction was rolled back");
  }
}

}  // namespace

void runCursorQuery(const Console& console, DbConnection& connection, StatementBuffer& buffer) {
  buffer.clear();
  std::memcpy(buffer.data, kCursorPrefix, kCursorPrefixLength + 1);
  if (!promptForStatement(console, "\nEnter the SELECT query: ", buffer, kCursorPrefixLength,
                          kDeclareFailed, "query")) {
    return;
  }

  PGconn* conn = connection.get();
  // From the first statement sent to the last result read, a stop request cancels.
  const StatementRunning running;
  // Inside a transaction the person opened, the listing is one more part of it: no BEGIN
  // of its own, and no END that would commit their work.
  const PGTransactionStatusType before = PQtransactionStatus(conn);
  const bool own_transaction = before != PQTRANS_INTRANS && before != PQTRANS_INERROR;

  if (own_transaction && !hasStatus(execute(conn, "BEGIN"), PGRES_COMMAND_OK)) {
    writeFailure(console, "BEGIN command", PQerrorMessage(conn));
    return;
  }
  if (!hasStatus(execute(conn, buffer.data), PGRES_COMMAND_OK)) {
    writeFailure(console, kDeclareFailed, PQerrorMessage(conn));
    if (own_transaction) endTransaction(console, conn, false);
    return;
  }
  const bool listed = fetchAndPrint(console, conn);
  execute(conn, "CLOSE myportal");
  if (own_transaction) endTransaction(console, conn, listed);
}
