#include "session/statement_wait.h"

#include <algorithm>
#include <chrono>

#include "console/stop_dispatch.h"

bool StatementWait::send(const char* sql) {
  awaitCancel();
  return PQsendQuery(conn_, sql) == 1;
}

PgResult StatementWait::execute(const char* sql, bool* sent) {
  const bool went = send(sql);
  if (sent != nullptr) *sent = went;
  if (!went) return nullptr;
  PgResult last;
  for (;;) {
    awaitResult();
    PgResult result(PQgetResult(conn_));
    if (!result) break;
    // As PQexec: an error stays the answer whatever follows it.
    if (last && PQresultStatus(last.get()) == PGRES_FATAL_ERROR) continue;
    last = std::move(result);
  }
  return last;
}

void StatementWait::setPhase(StopPhase phase) {
  if (phase_ == StopPhase::kEnding) return;
  if (phase_ == StopPhase::kCancelling && phase != StopPhase::kSkipping) return;
  phase_ = phase;
}

void StatementWait::handle(WaitResult waited) {
  if (waited == WaitResult::kWoken) answerStops();
  if (waited == WaitResult::kDeadline) session_.endBeforeConfirmed(endSignal());
}

void StatementWait::awaitCancel() {
  // The cancel for this operation's own statement: what follows it (a CLOSE, an END)
  // goes once the cancel has reached the server or failed.
  while (session_.cancelInFlight()) {
    SecondWait cancel = session_.cancelWait();
    const WaitResult waited = waitFor(-1, WaitDirection::kRead, end_by_, &cancel);
    session_.advanceCancel(cancel);
    handle(waited);
  }
  session_.reportCancelFailure();
}

void StatementWait::awaitResult() {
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
    SecondWait cancel = session_.cancelWait();
    const WaitResult waited =
        waitFor(PQsocket(conn_), WaitDirection::kReadOrWrite, end_by_, &cancel);
    session_.advanceCancel(cancel);
    if (waited == WaitResult::kReady && PQconsumeInput(conn_) == 0) return false;
    handle(waited);
  }
}

bool StatementWait::awaitInput() {
  // Where the rest could not be sent, the server's last word may still come: the socket is
  // waited on while it is open.
  flush();
  if (PQsocket(conn_) < 0) return false;
  SecondWait cancel = session_.cancelWait();
  const WaitResult waited = waitFor(PQsocket(conn_), WaitDirection::kRead, end_by_, &cancel);
  session_.advanceCancel(cancel);
  if (waited == WaitResult::kReady) return PQconsumeInput(conn_) == 1;
  handle(waited);
  return true;
}

bool StatementWait::awaitInputBy(Deadline deadline) {
  flush();
  if (PQsocket(conn_) < 0) return true;
  SecondWait cancel = session_.cancelWait();
  const WaitResult waited =
      waitFor(PQsocket(conn_), WaitDirection::kRead, std::min(deadline, end_by_), &cancel);
  session_.advanceCancel(cancel);
  if (waited == WaitResult::kReady) {
    PQconsumeInput(conn_);
    return true;
  }
  if (waited == WaitResult::kDeadline && Clock::now() < end_by_) return false;
  handle(waited);
  return Clock::now() < deadline;
}

bool StatementWait::awaitRowsWhileBusy() {
  const bool stopped_before = stopped_;
  do {
    // A connection that broke: the listing's next result reports it.
    if (!awaitInput()) return true;
    if (given_up_ || stopped_ != stopped_before) return false;
  } while (PQisBusy(conn_) == 1);
  return true;
}

void StatementWait::answerStops() {
  session_.reportCancelFailure();
  StopHands hands;
  hands.cancel = [this] { session_.startCancel(); };
  hands.cancel_settled = [this] { return session_.cancelSettled(); };
  hands.end_unconfirmed = [this](int signal_number) { session_.endBeforeConfirmed(signal_number); };
  const bool ending_before = phase_ == StopPhase::kEnding;
  switch (::answerStops(phase_, session_.console().in_is_terminal, hands)) {
    case StopHandBack::kStop:
      stopped_ = true;
      break;
    case StopHandBack::kGiveUp:
      given_up_ = true;
      break;
    default:
      break;
  }
  if (phase_ == StopPhase::kEnding && !ending_before) {
    end_by_ = Clock::now() + std::chrono::seconds(kEndWaitSeconds);
  }
}
