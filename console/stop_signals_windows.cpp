#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "console/stop_signals.h"
#include "console/terminal.h"
#include "console/terminal_windows.h"
#include "console/wait.h"

// Windows runs the console's control handler on a thread of its own, one for each event,
// while the main thread goes on. The handler records the event and sets the wake-up event
// that the one wait waits on; the main flow does the rest. Two cases are left to the
// default handler, which ends the program as it does without this one: Ctrl-C while the
// main flow reads a pipe outside the wait, where nobody would see it (a pipe cannot be
// waited on with the wake-up), and a closed window, which the system ends a few seconds
// after the handler returns: there the handler waits for the main flow to end the program
// instead, for as long as the system lets it.

namespace {

std::atomic<int> interrupts{0};
std::atomic<int> end_signal{0};
std::atomic<bool> pending{false};
int stop_request = 0;  // Main flow only.

BOOL WINAPI onControlEvent(DWORD event) {
  const bool closing =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (!closing && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (!closing && !mainFlowSeesStops()) return FALSE;
  if (closing) {
    int none = 0;
    end_signal.compare_exchange_strong(none, SIGTERM);
  } else {
    interrupts.fetch_add(1);
  }
  pending.store(true);
  wakeMainFlow();
  if (closing) Sleep(INFINITE);  // The main flow ends the program.
  return TRUE;
}

}  // namespace

StopHandlers::StopHandlers() { SetConsoleCtrlHandler(onControlEvent, TRUE); }

StopHandlers::~StopHandlers() { SetConsoleCtrlHandler(onControlEvent, FALSE); }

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
  // As the default handler ends a program on Ctrl-C.
  if (signal_number == SIGINT) ExitProcess(STATUS_CONTROL_C_EXIT);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  // cppcheck-suppress unreachableCode
  std::_Exit(128 + signal_number);
}
