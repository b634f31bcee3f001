#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "console/stop_events.h"
#include "console/stop_signals.h"
#include "console/terminal.h"
#include "console/wait_windows.h"

// Windows runs the console's control handler on a thread of its own, one for each event,
// while the main thread goes on. The handler records the event and sets the wake-up event
// that the one wait waits on; the main flow does the rest, as the stop table says, and
// the handler says TRUE whenever the main flow will see the stop (mainFlowSeesStops). One
// case is left to the default handler, which ends the program as it does without this
// one: Ctrl-C while the main flow reads a pipe, where nobody would see it (a pipe cannot
// be waited on with the wake-up), as SIGINT through a pipe at a prompt ends the program on
// POSIX. A closed window the system ends a few seconds after the handler returns: there
// the handler waits for the main flow to end the program instead, for as long as the
// system lets it.

namespace {

BOOL WINAPI onControlEvent(DWORD event) {
  const bool closing =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (!closing && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (!closing && !mainFlowSeesStops()) return FALSE;
  recordStopEvent(closing ? SIGTERM : SIGINT);
  if (closing) Sleep(INFINITE);  // The main flow ends the program.
  return TRUE;
}

}  // namespace

StopHandlers::StopHandlers() { SetConsoleCtrlHandler(onControlEvent, TRUE); }

StopHandlers::~StopHandlers() { SetConsoleCtrlHandler(onControlEvent, FALSE); }

void endByStopSignal(int signal_number) {
  if (endSignal() != 0) signal_number = endSignal();
  restoreTerminal();
  // Neither way out below writes what the C runtime still holds.
  std::fflush(stdout);
  std::fflush(stderr);
  // As the default handler ends a program on Ctrl-C.
  if (signal_number == SIGINT) ExitProcess(STATUS_CONTROL_C_EXIT);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  // cppcheck-suppress unreachableCode
  std::_Exit(128 + signal_number);
}
