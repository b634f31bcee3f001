/*
 * Waits for statements' results in a way that lets stop requests be answered meanwhile. Every wait
 * runs through waitUntilNotBusy, which sleeps on the socket and passes wake-ups to answerStops;
 * that starts the cancel, sets the end deadline, or returns true to leave the stop to a listing.
 */
#include "menu/statement_wait.h"

#include <csignal>
#include <string>

#include "display/error_stream.h"

StatementWait::StatementWait(const Console& console, PGconn* conn)
    : console_(console), conn_(conn) {}

bool StatementWait::send(const char* sql) { return PQsendQuery(conn_, sql) == 1; }

PgResult StatementWait::execute(const char* sql) {
  if (!send(sql)) return nullptr;
  // Results are read until null even after an error, because libpq accepts no new command before
  // that.
  PgResult last;
  while (PgResult result = nextResult()) {
    // As PQexec: an error stays the answer whatever follows it.
    if (last && PQresultStatus(last.get()) == PGRES_FATAL_ERROR) continue;
    last = std::move(result);
  }
  return last;
}

PgResult StatementWait::nextResult() {
  waitUntilNotBusy();
  return PgResult(PQgetResult(conn_));
}

bool StatementWait::waitUntilNotBusy() {
  // What libpq holds already is looked at before the socket is waited on.
  while (PQisBusy(conn_) == 1) {
    switch (waitFor(PQsocket(conn_), WaitDirection::kRead, end_by_)) {
      case WaitResult::kReady:
        // A connection that broke: PQgetResult reports it.
        if (PQconsumeInput(conn_) == 0) return true;
        break;
      case WaitResult::kWoken:
        if (answerStops()) return false;
        break;
      case WaitResult::kDeadline:
        // Does not return. The deadline is finite only once an ending signal has set it, so
        // end_signal_ is not 0 here.
        endBeforeConfirmed(end_signal_);
    }
  }
  return true;
}

// Returns true when the stops that came are for the listing to act on.
bool StatementWait::answerStops() {
  const StopEvents events = takeStopEvents();
  const Deadline now = Clock::now();
  // Only the first ending signal sets the deadline: SIGTERM at 0 s and SIGHUP at 3 s still end the
  // wait at 5 s.
  if (events.end_signal != 0 && end_signal_ == 0) {
    end_signal_ = events.end_signal;
    end_by_ = now + std::chrono::seconds(kEndWaitSeconds);
    requestStop(end_signal_);
  }
  // Looked at before the return below, since the cancel's own wake-up can come without any stop
  // event.
  if (cancel_ && cancel_->state() == CancelRequest::State::kFailed) reportCancelFailure();
  if (!events.any()) return false;
  if (!stopped_) {
    stopped_ = true;
    first_stop_ = now;
    // In the listing's own transaction the listing closes the connection instead.
    if (conn_ != nullptr && rows_ != Rows::kOwnTransaction) {
      cancel_.emplace(CancelRequest::start(conn_, wakeMainFlow));
    }
    // The request may have failed as it was started.
    if (cancel_ && cancel_->state() == CancelRequest::State::kFailed) reportCancelFailure();
    return rows_ != Rows::kNone;
  }
  if (rows_ == Rows::kOwnTransaction) return true;
  const bool cancel_over = cancel_ && cancel_->state() != CancelRequest::State::kSending;
  // While the cancel is still being sent, a second Ctrl-C after 1 s does nothing more; after 2 s
  // it ends the program, or gives up a listing being skipped.
  if (events.interrupts > 0 &&
      (cancel_over || now - first_stop_ >= std::chrono::seconds(kCancelTrySeconds))) {
    if (rows_ == Rows::kSkipping) {
      given_up_ = true;
      return true;
    }
    endBeforeConfirmed(SIGINT);
  }
  return false;
}

void StatementWait::reportCancelFailure() {
  // answerStops can find the same failed request on several wake-ups; it is reported once.
  if (cancel_failure_reported_) return;
  cancel_failure_reported_ = true;
  writeFailure(console_, "Cancel request", cancel_->reason().c_str());
}

void StatementWait::endBeforeConfirmed(int signal_number) {
  // A request still being sent counts as undelivered, like a failed one or none.
  const bool delivered = cancel_ && cancel_->state() == CancelRequest::State::kDelivered;
  writeMessage(console_, delivered ? "The cancel request went unanswered; the statement may "
                                     "still be running there.\n"
                                   : "The cancel request did not reach the server; the "
                                     "statement may still be running there.\n");
  endByStopSignal(signal_number);
}
