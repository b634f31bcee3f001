#ifndef PGMENU_CONSOLE_STOP_SIGNALS_H_
#define PGMENU_CONSOLE_STOP_SIGNALS_H_

// Requests to stop: Ctrl-C (and Ctrl-Break on Windows), SIGTERM, SIGHUP (the terminal
// closed) or the console window closed. The handlers only record which request came and
// wake the main flow's one wait (console/wait.h); everything else is done by the flow,
// wherever it waited:
//
// - A statement runs: the server is asked to cancel it (from the main flow), and the
//   statement ends as the server reports it. Requests that come before the cancel request
//   has reached the server are one request. Once it has, or after it has tried for a
//   while, a further Ctrl-C ends the program at once. SIGTERM and SIGHUP end the program
//   once the statement has ended, or a few seconds after the first of them.
// - A reader waits for input: at a terminal, Ctrl-C drops what was typed on the line and
//   the menu stays or comes back. Through a pipe, Ctrl-C ends the program. SIGTERM and
//   SIGHUP break the read, nothing read is sent, and the program closes the connection
//   and ends by the signal (takeStopRequest).
// - Connecting, or waiting for the last Enter: every request ends the program by its
//   signal.
//
// A program ended by a signal ends as that signal ends a program, so that a parent sees
// which signal it was, after the terminal has been given back (restoreTerminal).

// Installs the handlers for as long as it lives and puts the default actions back after.
// One at a time.
class StopHandlers {
 public:
  StopHandlers();
  StopHandlers(const StopHandlers&) = delete;
  StopHandlers& operator=(const StopHandlers&) = delete;
  ~StopHandlers();
};

// What came since the last takeStopEvents.
struct StopEvents {
  int interrupts = 0;  // Ctrl-C presses (SIGINT, the console's Ctrl-C and Ctrl-Break).
  int end_signal = 0;  // The first SIGTERM or SIGHUP (on Windows, the window closed), or 0.
  bool any() const { return interrupts > 0 || end_signal != 0; }
};

// Records a request for the platform's handler and wakes the wait: SIGINT a Ctrl-C press,
// any other signal the end asked for (the first one counts). Safe in a signal handler and
// on any thread: it touches lock-free atomics and the wake-up only.
void recordStopEvent(int signal_number);

// Takes the requests recorded since the last call; they are cleared.
StopEvents takeStopEvents();

// True when a request has come that takeStopEvents has not taken yet. Cheap enough to ask
// once per block of rows.
bool stopEventPending();

// Records that SIGTERM or SIGHUP asked the program to end while a reader waited: what the
// reader returned must not be sent, and the loop ends the program.
void requestStop(int signal_number);

// True when SIGTERM or SIGHUP has asked the program to end; what a reader returned then
// must not be sent.
bool stopRequested();

// True when SIGTERM or SIGHUP has come, whether or not a reader has taken it yet, and
// once a request has been taken (the program is ending).
bool endRequested();

// The signal that asked the program to end while a reader waited, or 0; the request is
// cleared. The caller closes what it holds and calls endByStopSignal.
int takeStopRequest();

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

// Stops the program as SIGTSTP does by default; returns once it is continued.
void suspendProgram();

// Gives the terminal back, writes what the standard streams still hold, and ends the
// program as `signal_number` ends a program by default.
[[noreturn]] void endByStopSignal(int signal_number);

#endif  // PGMENU_CONSOLE_STOP_SIGNALS_H_
