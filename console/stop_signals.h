#ifndef PGMENU_CONSOLE_STOP_SIGNALS_H_
#define PGMENU_CONSOLE_STOP_SIGNALS_H_

// The handlers of the stop signals: Ctrl-C (and Ctrl-Break on Windows), Ctrl-\ (SIGQUIT),
// SIGTERM, SIGHUP (the terminal closed) or the console window closed. They only record
// which stop came (console/stop_events.h) and wake the main flow's one wait
// (console/wait.h); what the stop means where the flow is, console/stop_table.h says, and
// the flow does it.
//
// A program ended by a signal ends as that signal ends a program, so that a parent sees
// which signal it was, after the terminal has been given back (restoreTerminal).

// Installs the handlers for as long as it lives and puts the default actions back after.
// On POSIX it notes SIGCONT too (takeContinued). One at a time.
class StopHandlers {
 public:
  StopHandlers();
  StopHandlers(const StopHandlers&) = delete;
  StopHandlers& operator=(const StopHandlers&) = delete;
  ~StopHandlers();
};

// Job control while the line editor reads (POSIX): SIGTSTP, SIGCONT and SIGWINCH, recorded
// and woken on as the stop requests are, for the editor to act on in its read.
struct JobEvents {
  bool suspend = false;  // SIGTSTP (Ctrl-Z): give the terminal back, then stop.
  bool resume = false;   // SIGCONT: take the terminal again and redraw.
  bool resize = false;   // SIGWINCH: the window's size changed.
  bool any() const { return suspend || resume || resize; }
};

// Installs the job control handlers for as long as it lives. One at a time.
class JobHandlers {
 public:
  JobHandlers();
  JobHandlers(const JobHandlers&) = delete;
  JobHandlers& operator=(const JobHandlers&) = delete;
  ~JobHandlers();
};

// Takes the job control events recorded since the last call.
JobEvents takeJobEvents();

// True once the program has gone on after Ctrl-Z (SIGCONT) outside the line editor, since
// the last call (POSIX). The one wait asks when it is woken, and keeps the terminal's
// queues again (keepTerminalQueues in terminal.h).
bool takeContinued();

// Stops the program as SIGTSTP does by default; returns once it is continued.
void suspendProgram();

// Gives the terminal back, writes what the standard streams still hold, and ends the
// program as a signal ends a program by default: the first ending signal that came
// (endSignal in console/stop_events.h), or else `signal_number`. SIGQUIT ends it without a
// core file.
[[noreturn]] void endByStopSignal(int signal_number);

#endif  // PGMENU_CONSOLE_STOP_SIGNALS_H_
