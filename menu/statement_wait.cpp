#include "menu/statement_wait.h"

#include <csignal>
#include <string>

#include "display/error_stream.h"

StatementWait::StatementWait(const Console& console, PGconn* conn)
    : console_(console), conn_(conn) {}

bool StatementWait::send(const char* sql) { return PQsendQuery(conn_, sql) == 1; }

PgResult StatementWait::execute(const char* sql) {
  if (!send(sql)) return nullptr;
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

void StatementWait::waitUntilNotBusy() {
  // What libpq holds already is looked at before the socket is waited on. A connection
  // that broke: PQgetResult reports it.
  while (PQisBusy(conn_) == 1) {
    if (!awaitInput()) return;
  }
}

bool StatementWait::flush() {
  for (;;) {
    const int flushed = PQflush(conn_);
    if (flushed != 1) return flushed == 0;
    // The server may wait for its own output to be read before it takes more of ours.
    switch (waitFor(PQsocket(conn_), WaitDirection::kReadOrWrite, end_by_)) {
      case WaitResult::kReady:
        if (PQconsumeInput(conn_) == 0) return false;
        break;
      case WaitResult::kWoken:
        answerStops();
        break;
      case WaitResult::kDeadline:
        endBeforeConfirmed(end_signal_);
    }
  }
}

bool StatementWait::awaitInput() {
  if (!flush()) return false;
  switch (waitFor(PQsocket(conn_), WaitDirection::kRead, end_by_)) {
    case WaitResult::kReady:
      return PQconsumeInput(conn_) == 1;
    case WaitResult::kWoken:
      answerStops();
      break;
    case WaitResult::kDeadline:
      endBeforeConfirmed(end_signal_);
  }
  return true;
}

void StatementWait::answerStops() {
  const StopEvents events = takeStopEvents();
  const Deadline now = Clock::now();
  if (events.end_signal != 0 && end_signal_ == 0) {
    end_signal_ = events.end_signal;
    end_by_ = now + std::chrono::seconds(kEndWaitSeconds);
    requestStop(end_signal_);
  }
  if (cancel_ && cancel_->state() == CancelRequest::State::kFailed) reportCancelFailure();
  if (!events.any()) return;
  if (!stopped_) {
    stopped_ = true;
    first_stop_ = now;
    if (conn_ != nullptr) cancel_.emplace(CancelRequest::start(conn_, wakeMainFlow));
    if (cancel_ && cancel_->state() == CancelRequest::State::kFailed) reportCancelFailure();
    return;
  }
  const bool cancel_over = cancel_ && cancel_->state() != CancelRequest::State::kSending;
  if (events.interrupts > 0 &&
      (cancel_over || now - first_stop_ >= std::chrono::seconds(kCancelTrySeconds))) {
    endBeforeConfirmed(SIGINT);
  }
}

void StatementWait::reportCancelFailure() {
  if (cancel_failure_reported_) return;
  cancel_failure_reported_ = true;
  writeFailure(console_, "Cancel request", cancel_->reason().c_str());
}

void StatementWait::endBeforeConfirmed(int signal_number) {
  const bool delivered = cancel_ && cancel_->state() == CancelRequest::State::kDelivered;
  writeMessage(console_, delivered ? "The cancel request went unanswered; the statement may "
                                     "still be running there.\n"
                                   : "The cancel request did not reach the server; the "
                                     "statement may still be running there.\n");
  endByStopSignal(signal_number);
}
