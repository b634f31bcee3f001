#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "console/interrupt.h"
#include "console/stop_cancel.h"
#include "console/stop_signals.h"

// Windows runs the console's control handler on a thread of its own, one for each event,
// while the main thread goes on; a second event may wait until the handler of the first
// has returned. So the handler never waits for the cancel request: it starts a thread that
// sends it, and returns. A lock orders the handler's decision against the main thread's
// changes of phase; leaving a statement waits for the cancel thread, so that the cancel
// never outlives the connection it belongs to. Returning FALSE hands the event to the
// default handler, which ends the program as it does without this one.

namespace {

SRWLOCK lock = SRWLOCK_INIT;
// Under `lock`:
StopPhase phase = StopPhase::kOther;
bool cancel_under_way = false;
HANDLE cancel_thread = nullptr;

// Set before the handler is installed, read-only after.
bool input_is_terminal = false;
CancelAction cancel_action = nullptr;
void* cancel_target = nullptr;

void writeError(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
}

DWORD WINAPI sendCancel(void* /*unused*/) {
  askForCancel(cancel_action, cancel_target, writeError);
  return 0;
}

BOOL WINAPI onControlEvent(DWORD event) {
  const bool closing =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (!closing && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  AcquireSRWLockExclusive(&lock);
  BOOL handled = FALSE;
  if (phase == StopPhase::kStatementRunning) {
    // A second press while the first one's cancel is under way ends the program, as the
    // default handler would, without depending on it.
    if (cancel_under_way && !closing) ExitProcess(STATUS_CONTROL_C_EXIT);
    if (closing) {
      // The program ends as soon as this returns: the cancel goes out first. The system
      // closes the connection with the process.
      if (!cancel_under_way) askForCancel(cancel_action, cancel_target, writeError);
    } else {
      cancel_under_way = true;
      cancel_thread = CreateThread(nullptr, 0, sendCancel, nullptr, 0, nullptr);
      if (cancel_thread == nullptr) askForCancel(cancel_action, cancel_target, writeError);
      handled = TRUE;
    }
  } else if (phase == StopPhase::kWaitingForInput && event == CTRL_C_EVENT && input_is_terminal) {
    noteTypingInterrupt();
    handled = TRUE;
  }
  ReleaseSRWLockExclusive(&lock);
  return handled;
}

}  // namespace

StopHandlers::StopHandlers(bool terminal, CancelAction cancel, void* target) {
  input_is_terminal = terminal;
  cancel_action = cancel;
  cancel_target = target;
  setStopPhase(StopPhase::kOther);
  SetConsoleCtrlHandler(onControlEvent, TRUE);
}

StopHandlers::~StopHandlers() {
  SetConsoleCtrlHandler(onControlEvent, FALSE);
  setStopPhase(StopPhase::kOther);
}

void setStopPhase(StopPhase next) {
  // The cancel thread is waited for while the statement still counts as running, so that
  // a cancel that hangs still lets a second press end the program.
  AcquireSRWLockExclusive(&lock);
  HANDLE sending = cancel_thread;
  cancel_thread = nullptr;
  ReleaseSRWLockExclusive(&lock);
  if (sending != nullptr) {
    WaitForSingleObject(sending, INFINITE);
    CloseHandle(sending);
  }
  AcquireSRWLockExclusive(&lock);
  phase = next;
  cancel_under_way = false;
  ReleaseSRWLockExclusive(&lock);
}

// Every event that ends the program is left to the default handler or ends it at once, so
// nothing waits for the main thread.
bool stopRequested() { return false; }

int takeStopRequest() { return 0; }

void endByStopSignal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  // cppcheck-suppress unreachableCode
  std::_Exit(128 + signal_number);
}
