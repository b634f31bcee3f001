#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iterator>

#include "console/stop_events.h"
#include "console/stop_signals.h"
#include "console/terminal.h"
#include "console/wait.h"
#include "console/waiting_output.h"

// The handlers only count, note and wake: each touches a lock-free atomic and writes one
// byte to the wake-up pipe, both safe in a handler. They are installed with SA_RESTART, so
// that most calls the signal interrupts go on rather than fail with EINTR (poll does not,
// and the wait loops on it); the wait sees the pipe.

namespace {

// SIGCONT is caught all the time, for the wait to keep the terminal's queues after the
// shell had the terminal; Ctrl-Z and a resize only while job control is caught.
constexpr int kStopSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCONT};

// What each stop signal did before the handlers came, put back when they go.
struct sigaction previous_stop[std::size(kStopSignals)];

constexpr int kJobSignals[] = {SIGTSTP, SIGWINCH};
struct sigaction previous_job[std::size(kJobSignals)];

// Installs `handler` for each of `signals`, keeping what each did before in `previous`. A
// signal that the program was started with ignored stays ignored (nohup, a background job;
// a shell without job control starts its jobs with SIGTSTP ignored, and Ctrl-Z stays so).
template <std::size_t N>
void install(const int (&signals)[N], void (*handler)(int), struct sigaction (&previous)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signals[i], &action, &previous[i]);
    if (previous[i].sa_handler == SIG_IGN) sigaction(signals[i], &previous[i], nullptr);
  }
}

template <std::size_t N>
void putBack(const int (&signals)[N], const struct sigaction (&previous)[N]) {
  for (std::size_t i = 0; i < N; ++i) sigaction(signals[i], &previous[i], nullptr);
}

}  // namespace

StopHandlers::StopHandlers() { install(kStopSignals, recordStopEvent, previous_stop); }

StopHandlers::~StopHandlers() { putBack(kStopSignals, previous_stop); }

JobHandlers::JobHandlers() {
  dropContinue();  // An fg from before is not for this owner of the screen.
  install(kJobSignals, recordStopEvent, previous_job);
}

JobHandlers::~JobHandlers() { putBack(kJobSignals, previous_job); }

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

void endByStopSignal(int signal_number) {
  if (endSignal() != 0) signal_number = endSignal();
  restoreTerminal();
  // The terminal takes output again (its output resumed, should Ctrl-S have held it):
  // what was left unwritten for it goes now, and what a pipe has no room for is given up.
  flushWaitingStreamsAtEnd();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  // SIGQUIT's default writes a core file: the person asked to stop, not for a dump.
  if (signal_number == SIGQUIT) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
  }
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
  // cppcheck-suppress unreachableCode
  _exit(128 + signal_number);
}
