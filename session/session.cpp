#include "session/session.h"

#include <chrono>

#include "console/stop_dispatch.h"
#include "console/stop_events.h"
#include "console/stop_signals.h"
#include "db/client_encoding.h"
#include "db/encoding.h"
#include "db/result.h"
#include "display/error_stream.h"
#include "session/statement_wait.h"

namespace {

constexpr int kWaitingLineMilliseconds = 1000;
constexpr char kWaitingForCancel[] =
    "Waiting for the last cancel request to get through before this statement is sent; "
    "Ctrl-C gives up.\n";
constexpr char kNotSent[] = "The statement was not sent.\n";
constexpr char kOpenTransactionRolledBack[] =
    "the open transaction was rolled back; nothing of it was committed\n";

// Server notices (warnings, NOTICE messages) go to the error stream in order with our own
// output.
void forwardNotice(void* arg, const char* message) {
  writeNotice(*static_cast<const Console*>(arg), message);
}

// Waits for the connection's socket through the one wait, and does what the stop table
// says of a stop while the program connects: there is nothing to cancel yet.
bool waitToConnect(int socket, bool for_writing, Deadline deadline, bool at_terminal) {
  for (;;) {
    switch (waitFor(socket, for_writing ? WaitDirection::kWrite : WaitDirection::kRead, deadline)) {
      case WaitResult::kReady:
        return true;
      case WaitResult::kDeadline:
        return false;
      case WaitResult::kWoken: {
        StopPhase phase = StopPhase::kConnecting;
        answerStops(phase, at_terminal);
        // Without a socket the wait is for a name's lookup, whose thread woke it.
        if (socket < 0) return true;
        break;
      }
    }
  }
}

}  // namespace

NoticeSink Session::notices() {
  // libpq hands the pointer back to forwardNotice as void*, which only reads through it.
  // The console outlives the connection: both belong to the session.
  return {forwardNotice, &console_};
}

bool Session::open(const ConnectionSettings& settings, std::string& reason) {
  const bool at_terminal = console_.in_is_terminal;
  const ConnectWait wait = [at_terminal](int socket, bool for_writing, Deadline deadline) {
    return waitToConnect(socket, for_writing, deadline, at_terminal);
  };
  bool encoding_refused = false;
  if (!openSession(connection_, settings, notices(), reason, wait, encoding_refused,
                   wakeMainFlow)) {
    return false;
  }
  // A session whose start-up encoding the server refused is in the database's, and the
  // person is told; a SQL_ASCII database's goes back to SQL_ASCII.
  if (encoding_refused) {
    const std::string warning = "Warning: the server cannot use the terminal's encoding, " +
                                settings.startup_encoding +
                                ", with this database; text is shown as the database's encoding, " +
                                encodingName(PQclientEncoding(conn())) + "\n";
    writeNotice(console_, warning.c_str());
    return true;
  }
  const std::string sql = sqlAsciiSessionStatement(connection_, settings);
  if (sql.empty()) return true;
  StatementWait statement(*this);
  const PgResult result = statement.execute(sql.c_str());
  if (!hasStatus(result, PGRES_COMMAND_OK)) {
    writeFailure(console_, "Setting the client encoding", PQerrorMessage(conn()));
  }
  return true;
}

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

ConnectionSettings sessionSettings(const char* terminal_encoding) {
  ConnectionSettings settings = settingsFromEnvironment();
  if (terminal_encoding != nullptr)
    settings.startup_encoding = startupClientEncoding(terminal_encoding);
  return settings;
}
