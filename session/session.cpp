#include "session/session.h"

#include <chrono>

#include "console/stop_dispatch.h"
#include "console/stop_events.h"
#include "console/stop_signals.h"
#include "display/error_stream.h"

namespace {

constexpr int kWaitingLineMilliseconds = 1000;
constexpr char kWaitingForCancel[] =
    "Waiting for the last cancel request to get through before this statement is sent; "
    "Ctrl-C gives up.\n";
constexpr char kNotSent[] = "The statement was not sent.\n";
constexpr char kOpenTransactionRolledBack[] =
    "the open transaction was rolled back; nothing of it was committed\n";

}  // namespace

void Session::startCancel() {
  if (cancel_ || conn() == nullptr) return;
  cancel_.emplace(CancelRequest::start(conn(), wakeMainFlow));
  cancel_started_ = Clock::now();
  cancel_failure_reported_ = false;
  if (cancel_->state() == CancelRequest::State::kFailed) reportCancelFailure();
}

bool Session::cancelInFlight() const {
  return cancel_ && cancel_->state() == CancelRequest::State::kSending;
}

SecondWait Session::cancelWait() const {
  SecondWait wait;
  if (cancelInFlight()) {
    wait.descriptor = cancel_->socket();
    wait.direction = cancel_->forWriting() ? WaitDirection::kWrite : WaitDirection::kRead;
  }
  return wait;
}

void Session::advanceCancel(const SecondWait& waited) {
  if (!waited.ready || !cancel_) return;
  cancel_->advance();
  reportCancelFailure();
}

bool Session::cancelSettled() const {
  return !cancelInFlight() ||
         Clock::now() - cancel_started_ >= std::chrono::seconds(kCancelTrySeconds);
}

void Session::reportCancelFailure() {
  if (!cancel_ || cancel_->state() != CancelRequest::State::kFailed || cancel_failure_reported_) {
    return;
  }
  cancel_failure_reported_ = true;
  writeFailure(console_, "Cancel request", cancel_->reason().c_str());
}

bool Session::readyToSend() {
  bool line_shown = false;
  const Deadline line_at = deadlineIn(kWaitingLineMilliseconds);
  while (cancelInFlight() && endSignal() == 0) {
    SecondWait cancel = cancelWait();
    const WaitResult waited =
        waitFor(-1, WaitDirection::kRead, line_shown ? kNoDeadline : line_at, &cancel);
    advanceCancel(cancel);
    if (waited == WaitResult::kDeadline) {
      writeMessage(console_, kWaitingForCancel);
      line_shown = true;
      continue;
    }
    if (waited != WaitResult::kWoken || !stopEventPending()) continue;
    StopPhase phase = StopPhase::kCancelInFlight;
    if (answerStops(phase, console_.in_is_terminal) == StopHandBack::kGiveUp) {
      writeMessage(console_, kNotSent);
      return false;
    }
  }
  reportCancelFailure();
  if (endSignal() != 0) return false;
  cancel_.reset();
  return true;
}

void Session::endBeforeConfirmed(int signal_number) {
  const bool delivered = cancel_ && cancel_->state() == CancelRequest::State::kDelivered;
  writeMessage(console_, delivered ? "The cancel request went unanswered; the statement may "
                                     "still be running there.\n"
                                   : "The cancel request did not reach the server; the "
                                     "statement may still be running there.\n");
  endByStopSignal(signal_number);
}

void Session::close() {
  cancel_.reset();
  if (transactionOpen(connection_)) writeMessage(console_, kOpenTransactionRolledBack);
  closeConnection(connection_);
}

void Session::closeInsideTransaction() {
  cancel_.reset();
  closeConnection(connection_);
  writeMessage(console_, kOpenTransactionRolledBack);
}

void Session::endIfAsked() {
  const int signal_number = endSignal();
  if (signal_number == 0) return;
  // A line being typed is ended, so that what the shell says next stands on its own.
  startLine(console_, console_.out);
  close();
  endByStopSignal(signal_number);
}
