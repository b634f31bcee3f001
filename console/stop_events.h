#ifndef PGMENU_CONSOLE_STOP_EVENTS_H_
#define PGMENU_CONSOLE_STOP_EVENTS_H_

// What the stop handlers (console/stop_signals.h) record, and what the main flow takes of
// it. What each stop means in each phase is console/stop_table.h's to say.

// What came since the last takeStopEvents: the stop requests (Ctrl-C and the ending
// signals), and job control (Ctrl-Z, fg and a resize, POSIX).
struct StopEvents {
  int interrupts = 0;    // Ctrl-C presses (SIGINT, the console's Ctrl-C and Ctrl-Break).
  int end_signal = 0;    // The first SIGTERM, SIGHUP or SIGQUIT among them (on Windows, the
                         // window closed), or 0.
  bool suspend = false;  // SIGTSTP (Ctrl-Z), while job control is caught (JobHandlers).
  bool resume = false;   // SIGCONT, since job control is caught.
  bool resize = false;   // SIGWINCH, while job control is caught.
  // A stop request came.
  bool any() const { return interrupts > 0 || end_signal != 0; }
};

// Which part of the events a place takes: the stop requests, which every place answers;
// job control, which only the places that own the screen (the line editor, the pager's
// pause) answer; or both at once. What a place does not take stays for the one that does.
enum class StopKinds { kRequests, kJobControl, kBoth };

// The one handler of every stop signal, on every platform: records what came and wakes
// the wait. SIGINT is a Ctrl-C press; SIGTSTP, SIGCONT and SIGWINCH are job control; any
// other signal is an ending signal. Safe in a signal handler and on any thread: it
// touches lock-free atomics and the wake-up only.
void recordStopEvent(int signal_number);

// Takes the `kinds` of stops recorded since they were last taken; they are cleared.
StopEvents takeStopEvents(StopKinds kinds = StopKinds::kRequests);

// Job control recorded before now is not for what comes next: what came for the pause is
// not for whoever reads next, nor an fg from before the editor caught job control for it.
void dropJobControl();

// Drops the SIGCONT that continued the program after it stopped itself (suspendProgram):
// the stop has been answered whole.
void dropContinue();

// True once the program has gone on after a stop (SIGCONT) since the one wait last asked.
// The wait asks when it is woken, and keeps the terminal's queues again
// (keepTerminalQueues in terminal.h). It leaves the SIGCONT to be taken as job control.
bool continuedSinceWaitAsked();

// True when a stop request has come that takeStopEvents has not taken yet. Cheap enough to
// ask once per block of rows.
bool stopEventPending();

// Records that the program is to end by `signal_number` once what runs now is over (the
// main flow's choice, for a Ctrl-C through a pipe at a prompt). The first ending signal,
// recorded here or by the handlers, is the one the program ends by.
void requestEnd(int signal_number);

// The signal the program is to end by, or 0: the first SIGTERM, SIGHUP or SIGQUIT that
// came, taken or not, or what requestEnd recorded. Once it is set, nothing read is sent
// and the loop ends the program after closing the connection.
int endSignal();

#endif  // PGMENU_CONSOLE_STOP_EVENTS_H_
