#include "menu/cursor_query.h"

#include <cstring>

#include "console/output_buffer.h"
#include "db/pipeline.h"
#include "db/result.h"
#include "db/row_mode.h"
#include "display/column_layout.h"
#include "display/error_stream.h"
#include "menu/listing_pager.h"
#include "menu/statement_prompt.h"
#include "menu/statement_wait.h"

static_assert(kCursorPrefixLength == 28, "the query is read at offset 28");

namespace {

constexpr char kDeclareFailed[] = "DECLARE CURSOR";
constexpr char kFetchFailed[] = "FETCH ALL";
constexpr char kListingStopped[] = "The listing was stopped before its end.\n";

void appendHeader(OutputBuffer& out, const ColumnLayout& layout, const PGresult* result) {
  const int columns = PQnfields(result);
  for (int column = 0; column < columns; ++column) {
    const char* name = PQfname(result, column);
    layout.append(out, name, std::strlen(name));
  }
  out.append("\n\n", 2);
}

// Reads the fetch's results and prints the table as the rows arrive. Nothing of the table
// is printed unless a row or the final status has arrived, so a fetch that the server
// refuses prints only its failure. A stop request ends the printing at once: what is not
// written yet is dropped, and the rest of the rows are read and not shown. Returns true
// when the fetch succeeded; its results have then been read to their end, and `whole`
// tells whether all of it was printed. At a terminal the table goes through `pager`.
bool receiveAndPrint(const Console& console, PGconn* conn, StatementWait& wait,
                     const ResultWait& await, ListingPager& pager, bool& whole) {
  ColumnLayout layout(PQclientEncoding(conn), kColumnWidth, console.out_is_terminal,
                      console.terminal_encoding_known);
  OutputBuffer out(console.out);
  pager.attach(out);
  const ResultWait paged_await = [&pager] { pager.awaitRows(); };
  const ResultWait& rows_await = pager.on() ? paged_await : await;
  bool table_begun = false;
  bool failed = false;
  bool stopped = false;
  for (;;) {
    const PgResult result = nextResult(conn, rows_await);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (result && (carriesSomeRows(status) || status == PGRES_TUPLES_OK)) {
      // Asked once per result: a block of rows in chunked mode.
      if (!stopped && wait.stopped()) {
        stopped = true;
        out.drop();
        pager.drop();
      }
      if (!stopped) {
        if (!table_begun) {
          appendHeader(out, layout, result.get());
          table_begun = true;
        }
        layout.appendRows(out, result.get());
        pager.afterRows(out);
      }
      if (status == PGRES_TUPLES_OK) break;
      continue;
    }
    failed = true;
    if (!stopped) out.flush();  // What was received before a broken transfer is kept.
    pager.afterFailure(stopped || wait.stopped());
    writeFailure(console, kFetchFailed, PQerrorMessage(conn));
    break;
  }
  out.flush();
  if (out.writeError() != 0) {
    writeFailure(console, "Writing the listing", std::strerror(out.writeError()));
  }
  if (stopped && !failed) {
    // The server ended the listing normally all the same: it had sent all of it before
    // the cancel came, or did not act on the cancel while it waited to send rows.
    writeMessage(console, kListingStopped);
  }
  if (!failed) skipToEndOfStatement(conn, await);
  whole = !stopped;
  return !failed;
}

// Judges the result of the listing's own END. When the listing succeeded, a failing END
// means that its work was rolled back after all, and the person is told.
void judgeEnd(const Console& console, PGconn* conn, const PgResult& end, bool listed) {
  if (!listed) return;
  if (!hasStatus(end, PGRES_COMMAND_OK)) {
    writeFailure(console, "END command", PQerrorMessage(conn));
  } else if (std::strcmp(PQcmdStatus(end.get()), "ROLLBACK") == 0) {
    writeFailure(console, "END command", "the transaction was rolled back");
  }
}

// The listing's statements, in the order they are sent.
enum class Step { kBegin, kDeclare, kFetch, kClose, kEnd, kNone };

// Reads the pipeline's results statement by statement and judges each as it comes.
// Returns the step that failed first, or Step::kNone; `listed` tells whether the table
// was printed whole. `queued` steps were sent; the one after them was refused by libpq,
// with `send_failure` as the reason, and counts as failed.
Step judgeResults(const Console& console, PGconn* conn, StatementWait& wait,
                  const ResultWait& await, ListingPager& pager, const Step* steps, int count,
                  int queued, const std::string& send_failure, bool& listed) {
  for (int i = 0; i < count; ++i) {
    const Step step = steps[i];
    const bool sent = i < queued;
    const char* reason = send_failure.c_str();
    if (step == Step::kFetch) {
      // The row mode is chosen for the fetch after the declaration's results have ended
      // and before anything of the fetch is read; libpq refuses it at any other moment.
      if (sent && !selectRowMode(conn)) {
        writeFailure(console, "Choosing the row mode",
                     "libpq refused it; the rows are received all at once\n");
      }
      bool whole = false;
      const bool fetched = sent && receiveAndPrint(console, conn, wait, await, pager, whole);
      listed = fetched && whole;
      if (!sent) writeFailure(console, kFetchFailed, reason);
      if (!fetched) return step;
      continue;
    }
    PgResult result = sent ? nextResult(conn, await) : PgResult{};
    const bool ok = hasStatus(result, PGRES_COMMAND_OK);
    if (sent) reason = PQerrorMessage(conn);
    if (step == Step::kEnd) {
      judgeEnd(console, conn, result, listed);
    } else if (!ok && step == Step::kBegin) {
      writeFailure(console, "BEGIN command", reason);
    } else if (!ok && step == Step::kDeclare) {
      writeFailure(console, kDeclareFailed, reason);
    }
    result.reset();
    if (sent) skipToEndOfStatement(conn, await);
    if (!ok) return step;
  }
  return Step::kNone;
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
  StatementWait wait(console, conn);
  // Inside a transaction the person opened, the listing is one more part of it: no BEGIN
  // of its own, and no END that would commit their work.
  const PGTransactionStatusType before = PQtransactionStatus(conn);
  const bool own_transaction = before != PQTRANS_INTRANS && before != PQTRANS_INERROR;

  Step steps[5];
  const char* statements[5];
  int count = 0;
  const auto add = [&](Step step, const char* sql) {
    steps[count] = step;
    statements[count++] = sql;
  };
  if (own_transaction) add(Step::kBegin, "BEGIN");
  add(Step::kDeclare, buffer.data);
  add(Step::kFetch, "FETCH ALL in myportal");
  add(Step::kClose, "CLOSE myportal");
  if (own_transaction) add(Step::kEnd, "END");

  // All of the statements go out at once; their results are judged one by one, in order.
  std::string send_failure;
  const int queued = sendPipeline(conn, statements, count, send_failure);
  const ResultWait await = [&wait] { wait.awaitResult(); };
  bool listed = false;
  ListingPager pager(console, conn, wait);
  const Step failed =
      judgeResults(console, conn, wait, await, pager, steps, count, queued, send_failure, listed);
  if (queued > 0) finishPipeline(conn, await);

  // The server skipped what followed the failure. What has to follow it is sent now, on
  // its own: CLOSE where the cursor was declared, and the END of the listing's own
  // transaction, where its BEGIN was run.
  if (failed == Step::kFetch) wait.execute("CLOSE myportal");
  const bool began = failed != Step::kBegin && failed != Step::kEnd && failed != Step::kNone;
  if (own_transaction && began) judgeEnd(console, conn, wait.execute("END"), listed);
  // The server's part is over; what the pager holds is shown page by page.
  if (pager.finish()) writeMessage(console, kListingStopped);
}
