#include "session/cursor_listing.h"

#include <cstring>
#include <string>

#include "console/stop_table.h"
#include "console/terminal.h"
#include "db/pipeline.h"
#include "db/result.h"
#include "db/row_mode.h"
#include "display/column_layout.h"
#include "display/error_stream.h"
#include "session/listing_pager.h"

namespace {

constexpr char kFetchAll[] = "FETCH ALL in myportal";
constexpr char kClose[] = "CLOSE myportal";

void appendHeader(OutputBuffer& out, const ColumnLayout& layout, const PGresult* result) {
  const int columns = PQnfields(result);
  for (int column = 0; column < columns; ++column) {
    const char* name = PQfname(result, column);
    layout.append(out, name, std::strlen(name));
  }
  out.append("\n\n", 2);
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
  ListingNotices(Console& console, PGconn* conn, OutputBuffer& out, const NoticeSink& session)
      : console_(console), conn_(conn), out_(out), session_(session) {
    PQsetNoticeProcessor(conn_, write, this);
  }
  ListingNotices(const ListingNotices&) = delete;
  ListingNotices& operator=(const ListingNotices&) = delete;
  ~ListingNotices() { PQsetNoticeProcessor(conn_, session_.processor, session_.arg); }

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
  NoticeSink session_;
};

bool isRollback(const PgResult& result) {
  return result && std::strcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0;
}

}  // namespace

CursorListing::Unshown CursorListing::readUnshown(Deadline deadline) {
  PGconn* conn = session_.conn();
  PQconsumeInput(conn);
  for (;;) {
    while (PQisBusy(conn) == 0) {
      PgResult result(PQgetResult(conn));
      const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
      if (result && carriesSomeRows(status)) continue;
      if (status == PGRES_TUPLES_OK) {
        fetch_ = Fetch::kEndRead;
        return Unshown::kEnd;
      }
      fetch_ = Fetch::kFailed;
      failure_ = std::move(result);
      return Unshown::kFailure;
    }
    if (wait_.givenUp()) return Unshown::kGivenUp;
    if (PQstatus(conn) == CONNECTION_BAD) {
      fetch_ = Fetch::kFailed;
      return Unshown::kFailure;
    }
    if (Clock::now() >= deadline || !wait_.awaitInputBy(deadline)) return Unshown::kDeadline;
  }
}

CursorListing::Received CursorListing::afterStop(bool own_transaction) {
  if (own_transaction) {
    // END was never sent: whatever is read now, nothing of the transaction commits.
    switch (readUnshown(deadlineIn(kDrainMilliseconds))) {
      case Unshown::kEnd:
        return Received::kStoppedRead;
      case Unshown::kFailure:
        return Received::kStoppedFailed;
      case Unshown::kDeadline:
      case Unshown::kGivenUp:
        break;
    }
    return Received::kStoppedCut;
  }
  // Inside the person's transaction nothing can commit: the rest is read unshown, unless
  // it is in hand already.
  Unshown unshown = readUnshown(Clock::now());
  if (unshown == Unshown::kDeadline) {
    writeMessage(session_.console(), texts_.skipping);
    wait_.setPhase(StopPhase::kSkipping);
    unshown = readUnshown(kNoDeadline);
    if (unshown == Unshown::kEnd) return Received::kSkipped;
  }
  if (unshown == Unshown::kEnd) return Received::kStoppedAtEnd;
  if (unshown == Unshown::kFailure) return Received::kStoppedFailed;
  return Received::kGivenUp;
}

CursorListing::Received CursorListing::receive(ListingPager& pages, bool own_transaction,
                                               const NoticeSink& session_notices) {
  Console& console = session_.console();
  PGconn* conn = session_.conn();
  ColumnLayout layout(PQclientEncoding(conn), kListingColumnWidth, console.out_is_terminal,
                      console.terminal_encoding);
  OutputBuffer out(console.out);
  const ListingNotices notices(console, conn, out, session_notices);
  bool rows_begun = false;
  bool header_written = false;
  int columns = 0;  // Of the fetch's rows, once its first result has come.
  pages.attach(out);
  // A stop is asked for once per block of rows: at each chunk, or every kChunkRows single
  // rows, and at the fetch's end.
  const int results_per_ask = rowMode() == RowMode::kChunks ? 1 : kChunkRows;
  int results_to_ask = 1;
  const auto stop = [&] {
    out.drop();
    pages.drop();
    return afterStop(own_transaction);
  };
  PgResult result;
  // A stop taken before `result` was read came before it.
  bool stopped_before = false;
  // True when the run of single rows below has read `result` and left it to this loop.
  bool in_hand = false;
  for (;;) {
    if (in_hand) {
      in_hand = false;
    } else {
      result.reset();
      if (!pages.awaitRows()) {
        // Before the first row the stop has cancelled (the wait sent the request): the
        // fetch ends as the server says, with its failure or its rows.
        if (rows_begun) return stop();
        continue;
      }
      stopped_before = wait_.stopTaken();
      result.reset(PQgetResult(conn));
    }
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (!result || !(carriesSomeRows(status) || status == PGRES_TUPLES_OK)) {
      fetch_ = Fetch::kFailed;
      const bool unfit = result && unfitForPipeline(status);
      if (stopped_before && rows_begun && !unfit) {
        out.drop();
        pages.drop();
        failure_ = std::move(result);
        return Received::kStoppedFailed;
      }
      // What was received before a broken transfer is kept: at a terminal it is paged on,
      // and the failure follows it.
      const std::string reason = failureReason(conn, result.get());
      out.flush();
      if (!pages.afterFailure(stopped_before, unfit, texts_.fetch_failed, reason)) {
        failAtLineStart(console, out, texts_.fetch_failed, reason);
      }
      return unfit ? Received::kUnfit : Received::kFailed;
    }
    const bool ended = status == PGRES_TUPLES_OK;
    if (ended) fetch_ = Fetch::kEndRead;
    layout.followEncoding(PQclientEncoding(conn));
    if (!rows_begun) {
      rows_begun = true;
      wait_.setPhase(own_transaction ? StopPhase::kListing : StopPhase::kListingInTransaction);
    }
    if (stopped_before) {
      // The cancel before the first row missed, and rows came; or their end came with a
      // stop in hand.
      out.drop();
      pages.drop();
      if (ended) return own_transaction ? Received::kStoppedRead : Received::kStoppedAtEnd;
      return afterStop(own_transaction);
    }
    // The wait takes the stop that cut a write too.
    const bool ask = ended || --results_to_ask == 0;
    if (ask) results_to_ask = results_per_ask;
    const bool stop_came = ask && wait_.stopped();
    // The end of a fetch whose rows came in chunks carries none: where every row before it
    // has been written (the pager takes each chunk at once), the table is whole, and a stop
    // that came after it leaves it so.
    const bool whole =
        ended && header_written && PQntuples(result.get()) == 0 && out.empty() && !out.cut();
    if (!whole && (stop_came || out.cut())) {
      if (!ended) return stop();
      out.drop();
      pages.drop();
      return Received::kStoppedAtEnd;
    }
    if (!header_written) {
      // Behind a statement typed on the menu's line the cursor stands on its prompt's.
      startLine(console, console.out);
      appendHeader(out, layout, result.get());
      header_written = true;
      // The fetch has one row description: every result of it has its columns.
      columns = PQnfields(result.get());
    }
    // A result of single-row mode holds one row.
    const int rows = status == PGRES_SINGLE_TUPLE ? 1 : PQntuples(result.get());
    layout.appendRows(out, result.get(), rows, columns);
    pages.afterRows(out);
    if (!ended) {
      // Single rows one after another, once the table has begun and until a stop is to be
      // asked: of what the loop above looks at, only these can change between two of them.
      // Any other result is left to it.
      while (status == PGRES_SINGLE_TUPLE) {
        result.reset();
        if (!pages.awaitRows()) return stop();
        stopped_before = wait_.stopTaken();
        result.reset(PQgetResult(conn));
        if (stopped_before || results_to_ask == 1 || !result ||
            PQresultStatus(result.get()) != PGRES_SINGLE_TUPLE) {
          in_hand = true;
          break;
        }
        --results_to_ask;
        layout.followEncoding(PQclientEncoding(conn));
        if (out.cut()) return stop();
        layout.appendRows(out, result.get(), 1, columns);
        pages.afterRows(out);
      }
      continue;
    }
    out.flush();
    // A stop that came as the last of the table was written is taken here; it is said only
    // where it cut the table.
    wait_.stopped();
    if (out.cut()) {
      out.drop();
      pages.drop();
      return Received::kStoppedAtEnd;
    }
    if (out.writeError() != 0) {
      writeFailure(console, texts_.writing_failed, std::strerror(out.writeError()));
    }
    return Received::kEnded;
  }
}

ListingEnd CursorListing::closeAfterFailure(bool inside_transaction) {
  if (inside_transaction) {
    writeMessage(session_.console(), texts_.closed);
    session_.closeInsideTransaction();
  } else {
    session_.close();
    writeMessage(session_.console(), texts_.closed);
  }
  return ListingEnd::kClosed;
}

ListingEnd CursorListing::finishShowing(ListingPager& pages, bool stopped) {
  // A stop taken since every row was read cuts only what the pages still hold.
  if (wait_.stopTaken() && !taken_at_end_ && pages.holdsRows()) stopped = true;
  if (stopped) {
    pages.drop();
  } else {
    stopped = pages.finish();
  }
  if (stopped) writeMessage(session_.console(), texts_.stopped_finished);
  return ListingEnd::kKept;
}

ListingEnd CursorListing::commit(ListingPager& pages, bool stopped) {
  PGconn* conn = session_.conn();
  bool sent = false;
  const PgResult end = wait_.execute("END", &sent);
  finishShowing(pages, stopped);
  if (!hasStatus(end, PGRES_COMMAND_OK)) {
    if (sent && PQstatus(conn) == CONNECTION_BAD) {
      // The server may have committed: only the answer is missing.
      writeFailure(session_.console(), (std::string(texts_.awaiting) + "END)").c_str(),
                   failureReason(conn, end.get()).c_str());
    } else {
      writeFailure(session_.console(), texts_.end_failed, failureReason(conn, end.get()).c_str());
    }
  } else if (isRollback(end)) {
    writeFailure(session_.console(), texts_.end_failed, texts_.end_rolled_back);
  }
  return ListingEnd::kKept;
}

ListingEnd CursorListing::rollBack(bool say) {
  PGconn* conn = session_.conn();
  const PgResult rollback = wait_.execute("ROLLBACK");
  if (hasStatus(rollback, PGRES_COMMAND_OK)) {
    if (say) writeMessage(session_.console(), texts_.stopped_rolled_back);
    return ListingEnd::kKept;
  }
  if (say) writeMessage(session_.console(), texts_.stopped_rolled_back);
  writeFailure(session_.console(), texts_.rollback_failed,
               failureReason(conn, rollback.get()).c_str());
  return closeAfterFailure(false);
}

ListingEnd CursorListing::run(const char* declaration) {
  ListingPager pager(session_, wait_);
  return run(declaration, pager, session_.notices());
}

ListingEnd CursorListing::run(const char* declaration, ListingPager& pages,
                              const NoticeSink& session_notices) {
  Console& console = session_.console();
  PGconn* conn = session_.conn();
  // Inside a transaction the person opened, the listing is one more part of it: no BEGIN
  // of its own, and no END that would commit their work.
  const PGTransactionStatusType before = PQtransactionStatus(conn);
  const bool own = before != PQTRANS_INTRANS && before != PQTRANS_INERROR;

  const char* statements[4];
  const char* names[4];
  int count = 0;
  const auto add = [&](const char* sql, const char* name) {
    statements[count] = sql;
    names[count++] = name;
  };
  if (own) add("BEGIN", texts_.begin_failed);
  add(declaration, texts_.declare_failed);
  const int fetch_at = count;
  add(kFetchAll, texts_.fetch_failed);
  add(kClose, texts_.close_failed);

  // The statements go out at once; their results are read one by one, in order.
  std::string reason;
  const int queued = sendPipeline(conn, statements, count, reason);
  if (queued < 0) {
    writeFailure(console, texts_.sending_failed, reason.c_str());
    return closeAfterFailure(!own);
  }
  const ResultWait await = [this] { wait_.awaitResult(); };

  // The statement that failed first; `count` when none did.
  int failed = count;
  for (int i = 0; i < fetch_at && failed == count; ++i) {
    if (i >= queued) {
      writeFailure(console, names[i], reason.c_str());
      failed = i;
      break;
    }
    PgResult result = nextResult(conn, await);
    if (result && unfitForPipeline(PQresultStatus(result.get()))) {
      writeFailure(console, names[i], failureReason(conn, result.get()).c_str());
      return closeAfterFailure(!own);
    }
    const bool ok = hasStatus(result, PGRES_COMMAND_OK);
    if (!ok && PQstatus(conn) == CONNECTION_BAD) {
      // The server may have run the statement and more: only its result is missing.
      const std::string what = std::string(texts_.awaiting) + statements[i] + ")";
      writeFailure(console, what.c_str(), failureReason(conn, result.get()).c_str());
    } else if (!ok) {
      writeFailure(console, names[i], failureReason(conn, result.get()).c_str());
    }
    result.reset();
    std::string skip_reason;
    if (!skipToEndOfStatement(conn, await, skip_reason)) {
      writeFailure(console, names[i], skip_reason.c_str());
      return closeAfterFailure(!own);
    }
    if (!ok) failed = i;
  }

  Received received = Received::kFailed;
  if (failed == count && fetch_at >= queued) {
    writeFailure(console, texts_.fetch_failed, reason.c_str());
    failed = fetch_at;
  } else if (failed == count) {
    // The row mode is chosen for the fetch after the declaration's results have ended
    // and before anything of the fetch is read; libpq refuses it at any other moment.
    if (!selectRowMode(conn)) writeFailure(console, texts_.row_mode_failed, texts_.row_mode_reason);
    received = receive(pages, own, session_notices);
    if (received == Received::kFailed) failed = fetch_at;
    taken_at_end_ = wait_.stopTaken();
    // Once every row is in hand a stop stops only the showing; after a failure what follows
    // it runs as any statement does.
    wait_.setPhase(fetch_ == Fetch::kEndRead ? StopPhase::kListing : StopPhase::kStatement);
  }

  switch (received) {
    case Received::kUnfit:
      return closeAfterFailure(!own);
    case Received::kGivenUp:
      // The further Ctrl-C was echoed where the cursor stood ("^C").
      if (console.in_is_terminal && terminalEchoesControlKeys(console.in)) noteLineStart(false);
      session_.closeInsideTransaction();
      return ListingEnd::kClosed;
    case Received::kStoppedCut:
      // The server is still sending: closing the connection ends its work there, and the
      // transaction, never ended, is rolled back.
      session_.close();
      writeMessage(console, texts_.stopped_rolled_back);
      return ListingEnd::kClosedToStop;
    case Received::kStoppedFailed:
      if (PQstatus(conn) == CONNECTION_BAD && own) {
        writeMessage(console, texts_.stopped_rolled_back);
        writeFailure(console, texts_.fetch_failed, failureReason(conn, failure_.get()).c_str());
        return closeAfterFailure(false);
      }
      if (!own) {
        writeFailure(console, texts_.fetch_failed, failureReason(conn, failure_.get()).c_str());
      }
      failed = fetch_at;
      break;
    case Received::kFailed:
    case Received::kEnded:
    case Received::kStoppedAtEnd:
    case Received::kStoppedRead:
    case Received::kSkipped:
      break;
  }

  if (failed == count && queued < count) {
    // libpq refused the CLOSE: it goes on its own below.
    writeFailure(console, names[queued], reason.c_str());
    failed = queued;
  }
  if (queued > 0 && !finishPipeline(conn, await, reason)) {
    writeFailure(console, texts_.ending_failed, reason.c_str());
    return closeAfterFailure(!own);
  }
  // A stop taken before the fetch's end was read: the transaction ends in ROLLBACK.
  const bool stopped_before_end = received == Received::kStoppedRead ||
                                  received == Received::kStoppedFailed ||
                                  (received == Received::kFailed && wait_.stopTaken());
  if (failed == count) {
    // END goes out only once the fetch's end has been read, before any stop: every row is
    // then in pgmenu.
    const bool end_due = fetch_ == Fetch::kEndRead && received != Received::kStoppedRead;
    if (own && !end_due) return rollBack(true);
    if (own) return commit(pages, received == Received::kStoppedAtEnd);
    return finishShowing(pages, received == Received::kStoppedAtEnd);
  }
  // The server skipped what followed the failure. What has to follow it is sent now, on
  // its own: CLOSE where the cursor was declared, and the end of the listing's own
  // transaction, where its BEGIN was run.
  if (failed == fetch_at || failed == fetch_at + 1) wait_.execute(kClose);
  const bool began = own && failed > 0;
  if (began && stopped_before_end) {
    // Once rows had come, the stop is said; before them the cancel's failure said it.
    const ListingEnd end = rollBack(received != Received::kFailed);
    if (end != ListingEnd::kKept) return end;
  } else if (began) {
    wait_.execute("END");
  }
  // The server's part is over; what the pages hold is shown.
  return finishShowing(pages, false);
}
