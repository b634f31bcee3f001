#include "menu/cursor_query.h"

#include <cstring>
#include <string>

#include "console/output_buffer.h"
#include "console/stop_events.h"
#include "db/pipeline.h"
#include "db/result.h"
#include "db/row_mode.h"
#include "display/column_layout.h"
#include "display/error_stream.h"
#include "menu/connect_dialogue.h"
#include "menu/listing_pager.h"
#include "menu/statement_prompt.h"
#include "session/statement_wait.h"

static_assert(kCursorPrefixLength == 28, "the query is read at offset 28");

namespace {

constexpr char kBeginFailed[] = "BEGIN command";
constexpr char kDeclareFailed[] = "DECLARE CURSOR";
constexpr char kFetchFailed[] = "FETCH ALL";
constexpr char kEndFailed[] = "END command";
constexpr char kStoppedBeforeEnd[] = "The listing was stopped before its end.\n";
constexpr char kSkippingRest[] =
    "The server goes on sending; the rest of the listing is skipped.\n";
constexpr char kReopened[] =
    "The connection was closed to stop the server, and opened again; what the session had set "
    "(SET, temporary tables) is gone.\n";
constexpr char kClosed[] = "The connection was closed.\n";

void appendHeader(OutputBuffer& out, const ColumnLayout& layout, const PGresult* result) {
  const int columns = PQnfields(result);
  for (int column = 0; column < columns; ++column) {
    const char* name = PQfname(result, column);
    layout.append(out, name, std::strlen(name));
  }
  out.append("\n\n", 2);
}

// Writes one of the listing's own texts on the error stream; at a terminal it starts a
// line of its own where the table ends inside one (writeMessage).
void writeAtLineStart(const Console& console, const std::string& text) {
  writeMessage(console, text.c_str());
}

// Writes what `out` holds, then the failure `what`, on a line of its own.
void failAtLineStart(const Console& console, OutputBuffer& out, const char* what,
                     const std::string& reason) {
  out.flush();
  writeFailure(console, what, reason.c_str());
}

// While the rows arrive, a notice first writes what the listing holds, so that it follows
// every row received before it. The session's own way for notices is put back when the
// rows are over.
class ListingNotices {
 public:
  ListingNotices(Console& console, PGconn* conn, OutputBuffer& out)
      : console_(console), conn_(conn), out_(out) {
    PQsetNoticeProcessor(conn_, write, this);
  }
  ListingNotices(const ListingNotices&) = delete;
  ListingNotices& operator=(const ListingNotices&) = delete;
  ~ListingNotices() {
    const NoticeSink session = sessionNotices(console_);
    PQsetNoticeProcessor(conn_, session.processor, session.arg);
  }

 private:
  // libpq calls it while it reads, never while the rows of a result are being formatted.
  static void write(void* arg, const char* message) {
    auto* notices = static_cast<ListingNotices*>(arg);
    notices->out_.flush();
    writeNotice(notices->console_, message);
  }

  Console& console_;
  PGconn* conn_;
  OutputBuffer& out_;
};

// How the fetch ended.
enum class Fetch {
  kListed,      // It succeeded, and the table was written whole.
  kCut,         // It succeeded (its end arrived), but not all of the table was shown.
  kFailed,      // The server (or libpq) failed it; reported.
  kStopServer,  // Stopped while its rows arrived in the listing's own transaction, its end
                // not arrived: the connection is to be closed, so that the server rolls the
                // transaction back.
  kGivenUp,     // Its rest was being skipped inside the person's transaction, and a further
                // Ctrl-C gave it up: the connection is to be closed.
  kUnfit,       // An answer unfit for the pipeline came; reported. The connection is to be
                // closed.
};

// What has already arrived of the fetch.
enum class Arrived { kNoEnd, kEnd, kFailure };

// Reads what has arrived of the fetch without waiting: what libpq holds, and what the
// socket has for it now, up to the fetch's end. A failure's result is left in `failure`.
Arrived readArrived(PGconn* conn, PgResult& failure) {
  if (PQconsumeInput(conn) == 0) return Arrived::kNoEnd;
  while (PQisBusy(conn) == 0) {
    PgResult result(PQgetResult(conn));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (result && carriesSomeRows(status)) continue;
    if (status == PGRES_TUPLES_OK) return Arrived::kEnd;
    failure = std::move(result);
    return Arrived::kFailure;
  }
  return Arrived::kNoEnd;
}

// Reads the fetch's results and prints the table as the rows arrive. Nothing of the table
// is printed unless a row or the final status has arrived, so a fetch that the server
// refuses prints only its failure.
//
// A stop before the first row cancels (the wait sends the request). A stop once rows have
// arrived, or the first rows after such a cancel, end the printing at once: what is not
// written yet is dropped, and what has arrived is read without waiting. When that holds
// the fetch's end, the rest is read as it comes (kCut). Otherwise, in the listing's own
// transaction, the fetch is left unread (kStopServer); inside the person's transaction its
// rest is read and not shown, until it ends (kCut) or a further Ctrl-C gives it up
// (kGivenUp). The listing's own lines say what became of it. After kListed and kCut the
// fetch's results have been read to their end.
// At a terminal the table goes through `pager`.
Fetch receiveAndPrint(Console& console, PGconn* conn, StatementWait& wait, ListingPager& pager,
                      bool own_transaction) {
  ColumnLayout layout(PQclientEncoding(conn), kColumnWidth, console.out_is_terminal,
                      console.terminal_encoding);
  OutputBuffer out(console.out);
  const ListingNotices notices(console, conn, out);
  bool rows_begun = false;
  bool header_written = false;
  pager.attach(out);
  bool stopped = false;
  Fetch outcome = Fetch::kListed;
  // Acts on a stop once rows have arrived; `ended` when the fetch's end is in hand. True
  // when the rest is read on, unshown.
  const auto stop = [&](bool ended) {
    stopped = true;
    outcome = Fetch::kCut;
    out.drop();
    pager.drop();
    PgResult failure;
    const Arrived arrived = ended ? Arrived::kEnd : readArrived(conn, failure);
    if (arrived == Arrived::kFailure) {
      const bool unfit = failure && unfitForPipeline(PQresultStatus(failure.get()));
      failAtLineStart(console, out, kFetchFailed, failureReason(conn, failure.get()));
      outcome = unfit ? Fetch::kUnfit : Fetch::kFailed;
      return false;
    }
    if (arrived == Arrived::kEnd || own_transaction) {
      writeAtLineStart(console, kStoppedBeforeEnd);
      if (arrived == Arrived::kNoEnd) outcome = Fetch::kStopServer;
      return false;
    }
    writeAtLineStart(console, std::string(kStoppedBeforeEnd) + kSkippingRest);
    wait.setPhase(StopPhase::kSkipping);
    return true;
  };
  for (;;) {
    if (!pager.awaitRows()) {
      if (wait.givenUp()) return Fetch::kGivenUp;
      if (!stopped && !stop(false)) {
        // The fetch's end had arrived: its results are read to their end below.
        if (outcome != Fetch::kCut) return outcome;
        break;
      }
      continue;
    }
    const PgResult result(PQgetResult(conn));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (!result || !(carriesSomeRows(status) || status == PGRES_TUPLES_OK)) {
      // What was received before a broken transfer is kept: at a terminal it is paged on,
      // and the failure follows it.
      const bool unfit = result && unfitForPipeline(status);
      const std::string reason = failureReason(conn, result.get());
      out.flush();
      if (!pager.afterFailure(stopped || wait.stopped(), unfit, kFetchFailed, reason)) {
        failAtLineStart(console, out, kFetchFailed, reason);
      }
      return unfit ? Fetch::kUnfit : Fetch::kFailed;
    }
    const bool ended = status == PGRES_TUPLES_OK;
    layout.followEncoding(PQclientEncoding(conn));
    if (!rows_begun) {
      rows_begun = true;
      wait.setPhase(own_transaction ? StopPhase::kListing : StopPhase::kListingInTransaction);
    }
    // Asked once per result: a block of rows in chunked mode. The wait takes the stop
    // that cut a write too.
    const bool stop_came = wait.stopped();
    // The end of a fetch whose rows came in chunks carries none: where every row before it
    // has been written (the pager takes each chunk at once), the table is whole, and a stop
    // that came after it leaves it so.
    const bool whole =
        ended && header_written && PQntuples(result.get()) == 0 && out.empty() && !out.cut();
    if (!stopped && !whole && (stop_came || out.cut())) {
      if (!stop(ended)) {
        if (outcome != Fetch::kCut) return outcome;
        break;
      }
    }
    if (!stopped) {
      if (!header_written) {
        // Behind a statement typed on the menu's line the cursor stands on its prompt's.
        startLine(console, console.out);
        appendHeader(out, layout, result.get());
        header_written = true;
      }
      layout.appendRows(out, result.get());
      pager.afterRows(out);
    }
    if (!ended) continue;
    out.flush();
    // A stop that came as the last of the table was written is taken here; it is said only
    // where it cut the table.
    wait.stopped();
    if (!stopped && out.cut()) {
      stopped = true;
      out.drop();
      pager.drop();
      writeAtLineStart(console, kStoppedBeforeEnd);
      outcome = Fetch::kCut;
    }
    break;
  }
  out.flush();
  if (out.writeError() != 0) {
    writeFailure(console, "Writing the listing", std::strerror(out.writeError()));
  }
  std::string reason;
  if (!skipToEndOfStatement(
          conn, [&wait] { wait.awaitResult(); }, reason)) {
    writeFailure(console, kFetchFailed, reason.c_str());
    return Fetch::kUnfit;
  }
  return outcome;
}

// Judges the result of the listing's own END. When the listing succeeded, a failing END
// means that its work was rolled back after all, and the person is told.
void judgeEnd(const Console& console, PGconn* conn, const PgResult& end, bool listed) {
  if (!listed) return;
  if (!hasStatus(end, PGRES_COMMAND_OK)) {
    writeFailure(console, kEndFailed, failureReason(conn, end.get()).c_str());
  } else if (std::strcmp(PQcmdStatus(end.get()), "ROLLBACK") == 0) {
    writeFailure(console, kEndFailed, "the transaction was rolled back");
  }
}

// The listing's statements, in the order they are sent.
enum class Step { kBegin, kDeclare, kFetch, kClose, kEnd, kNone };

const char* failureName(Step step) {
  switch (step) {
    case Step::kBegin:
      return kBeginFailed;
    case Step::kDeclare:
      return kDeclareFailed;
    case Step::kFetch:
      return kFetchFailed;
    case Step::kClose:
      return "CLOSE command";
    case Step::kEnd:
    case Step::kNone:
      break;
  }
  return kEndFailed;
}

// What reading the pipeline's results came to.
struct Judged {
  Step failed = Step::kNone;  // The step that failed first, or Step::kNone.
  Fetch fetch = Fetch::kFailed;
  bool close = false;  // The connection is to be closed (see Fetch).
};

// Reads the pipeline's results statement by statement and judges each as it comes; a
// failure is named by the statement whose result was awaited (of `statements`, the texts
// sent). A connection that broke is said to be the listing's failure, not the statement's:
// the server may have run it. `queued` steps were sent;
// the one after them was refused by libpq, with `send_failure` as the reason, and counts
// as failed.
Judged judgeResults(Console& console, PGconn* conn, StatementWait& wait, const ResultWait& await,
                    ListingPager& pager, const Step* steps, const char* const* statements,
                    int count, int queued, const std::string& send_failure, bool own_transaction) {
  Judged judged;
  for (int i = 0; i < count; ++i) {
    const Step step = steps[i];
    judged.failed = step;
    if (i >= queued) {
      writeFailure(console, failureName(step), send_failure.c_str());
      return judged;
    }
    if (step == Step::kFetch) {
      // The row mode is chosen for the fetch after the declaration's results have ended
      // and before anything of the fetch is read; libpq refuses it at any other moment.
      if (!selectRowMode(conn)) {
        writeFailure(console, "Choosing the row mode",
                     "libpq refused it; the rows are received all at once\n");
      }
      judged.fetch = receiveAndPrint(console, conn, wait, pager, own_transaction);
      wait.setPhase(StopPhase::kStatement);
      judged.close = judged.fetch == Fetch::kStopServer || judged.fetch == Fetch::kGivenUp ||
                     judged.fetch == Fetch::kUnfit;
      if (judged.fetch != Fetch::kListed && judged.fetch != Fetch::kCut) return judged;
      continue;
    }
    PgResult result = nextResult(conn, await);
    if (result && unfitForPipeline(PQresultStatus(result.get()))) {
      writeFailure(console, failureName(step), failureReason(conn, result.get()).c_str());
      judged.close = true;
      return judged;
    }
    const bool ok = hasStatus(result, PGRES_COMMAND_OK);
    if (!ok && PQstatus(conn) == CONNECTION_BAD) {
      // The server may have run the statement and more: only its result is missing.
      const std::string what =
          std::string("The listing (awaiting the result of ") + statements[i] + ")";
      writeFailure(console, what.c_str(), failureReason(conn, result.get()).c_str());
    } else if (step == Step::kEnd) {
      judgeEnd(console, conn, result, judged.fetch == Fetch::kListed);
    } else if (!ok && (step == Step::kBegin || step == Step::kDeclare)) {
      writeFailure(console, failureName(step), failureReason(conn, result.get()).c_str());
    }
    result.reset();
    std::string reason;
    if (!skipToEndOfStatement(conn, await, reason)) {
      writeFailure(console, failureName(step), reason.c_str());
      judged.close = true;
      return judged;
    }
    if (!ok) return judged;
  }
  judged.failed = Step::kNone;
  return judged;
}

}  // namespace

void runCursorQuery(Session& session, StatementBuffer& buffer, const ConnectionSettings& settings) {
  Console& console = session.console();
  buffer.clear();
  std::memcpy(buffer.data, kCursorPrefix, kCursorPrefixLength + 1);
  if (!promptForStatement(console, "\nEnter the SELECT query: ", buffer, kCursorPrefixLength,
                          kDeclareFailed, "query")) {
    return;
  }

  if (!session.readyToSend()) return;
  PGconn* conn = session.conn();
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

  Judged judged;
  {
    // From the first statement sent to the last result read, a stop request cancels, or
    // (while rows arrive) ends the listing as receiveAndPrint says.
    StatementWait wait(session);
    // All of the statements go out at once; their results are judged one by one, in order.
    std::string reason;
    const int queued = sendPipeline(conn, statements, count, reason);
    const ResultWait await = [&wait] { wait.awaitResult(); };
    ListingPager pager(console, conn, wait);
    if (queued < 0) {
      writeFailure(console, "Sending the listing", reason.c_str());
      judged.close = true;
    } else {
      judged = judgeResults(console, conn, wait, await, pager, steps, statements, count, queued,
                            reason, own_transaction);
    }
    if (!judged.close && queued > 0 && !finishPipeline(conn, await, reason)) {
      writeFailure(console, "Ending the listing", reason.c_str());
      judged.close = true;
    }
    if (!judged.close) {
      // The server skipped what followed the failure. What has to follow it is sent now,
      // on its own: CLOSE where the cursor was declared, and the END of the listing's own
      // transaction, where its BEGIN was run.
      const Step failed = judged.failed;
      if (failed == Step::kFetch) wait.execute("CLOSE myportal");
      const bool began = failed != Step::kBegin && failed != Step::kEnd && failed != Step::kNone;
      if (own_transaction && began) {
        judgeEnd(console, conn, wait.execute("END"), judged.fetch == Fetch::kListed);
      }
      // The server's part is over; what the pager holds is shown page by page.
      if (pager.finish()) writeAtLineStart(console, kStoppedBeforeEnd);
    }
  }
  if (!judged.close) return;

  // Closing the connection ends the server's work on it: the transaction open there is
  // rolled back.
  if (judged.fetch == Fetch::kStopServer) {
    session.close();
    // An ending signal ends the program once the listing is over.
    if (endSignal() == 0 && reopenConnection(session, settings)) writeMessage(console, kReopened);
  } else if (!own_transaction) {
    session.closeInsideTransaction();
  } else {
    session.close();
    writeMessage(console, kClosed);
  }
}
