#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iterator>

#include "console/stop_signals.h"
#include "console/terminal.h"
#include "console/wait.h"

// The handlers only count, note and wake: each touches a lock-free atomic and writes one
// byte to the wake-up pipe, both safe in a handler. They are installed with SA_RESTART, so
// that no call outside the wait ever sees a signal; the wait sees the pipe.

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> interrupts{0};
std::atomic<int> end_signal{0};
std::atomic<bool> pending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handlers touch lock-free atomics only");

// What SIGTERM or SIGHUP asked of a reader, for the loop; main flow only.
int stop_request = 0;

// What each stop signal did before the handlers came, put back when they go.
struct sigaction previous[std::size(kStopSignals)];

constexpr int kJobSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};
std::atomic<bool> suspend{false};
std::atomic<bool> resume{false};
std::atomic<bool> resize{false};
struct sigaction previous_job[std::size(kJobSignals)];

void onJobSignal(int signal_number) {
  if (signal_number == SIGTSTP) suspend.store(true);
  if (signal_number == SIGCONT) resume.store(true);
  if (signal_number == SIGWINCH) resize.store(true);
  wakeMainFlow();
}

void onStopSignal(int signal_number) {
  if (signal_number == SIGINT) {
    interrupts.fetch_add(1);
  } else {
    int none = 0;
    end_signal.compare_exchange_strong(none, signal_number);
  }
  pending.store(true);
  wakeMainFlow();
}

}  // namespace

StopHandlers::StopHandlers() {
  // A signal that the program was started with ignored (nohup, a background job) stays
  // ignored.
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(kStopSignals[i], &action, &previous[i]);
    if (previous[i].sa_handler == SIG_IGN) sigaction(kStopSignals[i], &previous[i], nullptr);
  }
}

StopHandlers::~StopHandlers() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], &previous[i], nullptr);
  }
}

JobHandlers::JobHandlers() {
  for (std::size_t i = 0; i < std::size(kJobSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = onJobSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(kJobSignals[i], &action, &previous_job[i]);
    // A shell without job control starts its jobs with SIGTSTP ignored: Ctrl-Z stays so.
    if (previous_job[i].sa_handler == SIG_IGN) sigaction(kJobSignals[i], &previous_job[i], nullptr);
  }
}

JobHandlers::~JobHandlers() {
  for (std::size_t i = 0; i < std::size(kJobSignals); ++i) {
    sigaction(kJobSignals[i], &previous_job[i], nullptr);
  }
}

JobEvents takeJobEvents() {
  JobEvents events;
  events.suspend = suspend.exchange(false);
  events.resume = resume.exchange(false);
  events.resize = resize.exchange(false);
  return events;
}

void suspendProgram() {
  struct sigaction stop_default {};
  struct sigaction before {};
  stop_default.sa_handler = SIG_DFL;
  sigemptyset(&stop_default.sa_mask);
  sigaction(SIGTSTP, &stop_default, &before);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);  // Stops here until SIGCONT.
  // cppcheck-suppress unreachableCode
  sigaction(SIGTSTP, &before, nullptr);
}

StopEvents takeStopEvents() {
  pending.store(false);
  StopEvents events;
  events.interrupts = interrupts.exchange(0);
  events.end_signal = end_signal.exchange(0);
  return events;
}

bool stopEventPending() { return pending.load(std::memory_order_relaxed); }

void requestStop(int signal_number) {
  if (stop_request == 0) stop_request = signal_number;
}

bool stopRequested() { return stop_request != 0; }

int takeStopRequest() {
  int signal_number = stop_request;
  stop_request = 0;
  // One that came as the read returned for another reason (the end of input at the same
  // moment) asks the same.
  const int unseen = end_signal.exchange(0);
  if (signal_number == 0) signal_number = unseen;
  return signal_number;
}

void endByStopSignal(int signal_number) {
  restoreTerminal();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
  // cppcheck-suppress unreachableCode
  _exit(128 + signal_number);
}
