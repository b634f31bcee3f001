#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "console/interrupt.h"
#include "console/stop_cancel.h"
#include "console/stop_signals.h"

// Windows runs the console's control handler on a thread of its own, while the main thread
// goes on. The handler reads what the main thread set before installing it, and the phase
// and the cancel's state through interlocked operations. Returning FALSE hands the event to
// the default handler, which ends the program as it does without this one.

namespace {

volatile LONG phase = 0;  // A StopPhase.
volatile LONG cancel_under_way = 0;
bool input_is_terminal = false;
CancelAction cancel_action = nullptr;
void* cancel_target = nullptr;

void writeError(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
}

BOOL WINAPI onControlEvent(DWORD event) {
  const bool closing =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (!closing && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  switch (static_cast<StopPhase>(InterlockedCompareExchange(&phase, 0, 0))) {
    case StopPhase::kStatementRunning:
      // A second press while the first one's cancel is under way ends the program.
      if (InterlockedExchange(&cancel_under_way, 1) != 0) return FALSE;
      askForCancel(cancel_action, cancel_target, writeError);
      // A closed console ends the program once the cancel has gone out; the system closes
      // the connection with the process.
      return closing ? FALSE : TRUE;
    case StopPhase::kWaitingForInput:
      if (event == CTRL_C_EVENT && input_is_terminal) {
        noteTypingInterrupt();
        return TRUE;
      }
      return FALSE;
    case StopPhase::kOther:
      break;
  }
  return FALSE;
}

}  // namespace

StopHandlers::StopHandlers(bool terminal, CancelAction cancel, void* target) {
  input_is_terminal = terminal;
  cancel_action = cancel;
  cancel_target = target;
  InterlockedExchange(&phase, static_cast<LONG>(StopPhase::kOther));
  SetConsoleCtrlHandler(onControlEvent, TRUE);
}

StopHandlers::~StopHandlers() { SetConsoleCtrlHandler(onControlEvent, FALSE); }

void setStopPhase(StopPhase next) {
  if (next == StopPhase::kStatementRunning) InterlockedExchange(&cancel_under_way, 0);
  InterlockedExchange(&phase, static_cast<LONG>(next));
}

// Every event that ends the program is left to the default handler, so nothing waits.
int takeStopRequest() { return 0; }

void endByStopSignal(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  // cppcheck-suppress unreachableCode
  std::_Exit(128 + signal_number);
}
