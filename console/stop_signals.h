#ifndef PGMENU_CONSOLE_STOP_SIGNALS_H_
#define PGMENU_CONSOLE_STOP_SIGNALS_H_

// The handlers of the stop signals: Ctrl-C (and Ctrl-Break on Windows), Ctrl-\ (SIGQUIT),
// SIGTERM, SIGHUP (the terminal closed) or the console window closed, and on POSIX job
// control: Ctrl-Z, SIGCONT and a resize. They only record which stop came, in the one set
// of events (recordStopEvent in console/stop_events.h), and wake the main flow's one wait
// (console/wait.h); what the stop means where the flow is, console/stop_table.h says, and
// the one dispatcher (console/stop_dispatch.h) does it.
//
// A program ended by a signal ends as that signal ends a program, so that a parent sees
// which signal it was, after the terminal has been given back (restoreTerminal).

// Installs the handlers for as long as it lives and puts the default actions back after.
// On POSIX it notes SIGCONT too (continuedSinceWaitAsked). One at a time.
class StopHandlers {
 public:
  StopHandlers();
  StopHandlers(const StopHandlers&) = delete;
  StopHandlers& operator=(const StopHandlers&) = delete;
  ~StopHandlers();
};

// Catches job control (POSIX) for as long as it lives, while the line editor reads or the
// pager pauses: Ctrl-Z and a resize are then recorded with the stops, as is every SIGCONT
// from now on (takeStopEvents with job control). Elsewhere Ctrl-Z stops the program at
// once, as it does by default. One at a time.
class JobHandlers {
 public:
  JobHandlers();
  JobHandlers(const JobHandlers&) = delete;
  JobHandlers& operator=(const JobHandlers&) = delete;
  ~JobHandlers();
};

// Stops the program as SIGTSTP does by default; returns once it is continued.
void suspendProgram();

// Gives the terminal back, writes what the standard streams still hold, and ends the
// program as a signal ends a program by default: the first ending signal that came
// (endSignal in console/stop_events.h), or else `signal_number`. SIGQUIT ends it without a
// core file.
[[noreturn]] void endByStopSignal(int signal_number);

#endif  // PGMENU_CONSOLE_STOP_SIGNALS_H_
