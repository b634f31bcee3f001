#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "console/interrupt.h"
#include "console/stop_cancel.h"
#include "console/stop_signals.h"

// Everything the handler reads or writes is set before the handlers are installed or is a
// sig_atomic_t, and the handler calls only async-signal-safe functions: the cancel action
// (PQcancel), write(2), alarm(2), sigaction(2), raise(3) and _exit(2).

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How long a statement may take to end after SIGTERM or SIGHUP asked for its cancel,
// before the program ends without waiting for it.
constexpr unsigned kCancelWaitSeconds = 5;

volatile std::sig_atomic_t phase = 0;  // A StopPhase.
volatile std::sig_atomic_t cancel_under_way = 0;
volatile std::sig_atomic_t stop_request = 0;
volatile std::sig_atomic_t input_is_terminal = 0;
CancelAction cancel_action = nullptr;
void* cancel_target = nullptr;
// What each stop signal did before the handlers came, put back when they go.
struct sigaction previous[std::size(kStopSignals)];
struct sigaction previous_alarm;

void writeError(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

void setAction(int signal_number, void (*handler)(int), int flags,
               struct sigaction* before = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, before);
}

[[noreturn]] void endNow(int signal_number) {
  setAction(signal_number, SIG_DFL, 0);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
  // cppcheck-suppress unreachableCode
  _exit(128 + signal_number);
}

void onStopSignal(int signal_number) {
  const int saved_errno = errno;
  switch (static_cast<StopPhase>(phase)) {
    case StopPhase::kStatementRunning:
      // The handler runs with its own signal unblocked (SA_NODEFER), so a second press
      // reaches it even while the first one waits inside the cancel request.
      if (cancel_under_way != 0) endNow(signal_number);
      cancel_under_way = 1;
      if (signal_number != SIGINT) {
        stop_request = signal_number;
        alarm(kCancelWaitSeconds);
      }
      askForCancel(cancel_action, cancel_target, writeError);
      break;
    case StopPhase::kWaitingForInput:
      if (signal_number == SIGINT) {
        if (input_is_terminal == 0) endNow(signal_number);
        noteTypingInterrupt();
        break;
      }
      // The read breaks (at a terminal as for Ctrl-C); the loop closes the connection.
      stop_request = signal_number;
      alarm(kCancelWaitSeconds);
      noteTypingInterrupt();
      break;
    case StopPhase::kOther:
      endNow(signal_number);
  }
  errno = saved_errno;
}

// The statement did not end in time after SIGTERM or SIGHUP: end by that signal now.
void onCancelWaitOver(int /*signal_number*/) { endNow(stop_request != 0 ? stop_request : SIGTERM); }

}  // namespace

StopHandlers::StopHandlers(bool terminal, CancelAction cancel, void* target) {
  input_is_terminal = terminal ? 1 : 0;
  cancel_action = cancel;
  cancel_target = target;
  phase = static_cast<std::sig_atomic_t>(StopPhase::kOther);
  // No SA_RESTART: a read that Ctrl-C breaks returns, so the reader can drop the line.
  // A signal that the program was started with ignored (nohup, a background job) stays
  // ignored.
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    setAction(kStopSignals[i], onStopSignal, SA_NODEFER, &previous[i]);
    if (previous[i].sa_handler == SIG_IGN) sigaction(kStopSignals[i], &previous[i], nullptr);
  }
  setAction(SIGALRM, onCancelWaitOver, 0, &previous_alarm);
}

StopHandlers::~StopHandlers() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], &previous[i], nullptr);
  }
  alarm(0);
  sigaction(SIGALRM, &previous_alarm, nullptr);
  cancel_action = nullptr;
  cancel_target = nullptr;
}

void setStopPhase(StopPhase next) {
  if (next == StopPhase::kStatementRunning) cancel_under_way = 0;
  phase = static_cast<std::sig_atomic_t>(next);
}

bool stopRequested() { return stop_request != 0; }

int takeStopRequest() {
  const int signal_number = stop_request;
  stop_request = 0;
  return signal_number;
}

void endByStopSignal(int signal_number) { endNow(signal_number); }
