#ifndef PGMENU_CONSOLE_STOP_EVENTS_H_
#define PGMENU_CONSOLE_STOP_EVENTS_H_

// What the stop handlers (console/stop_signals.h) record, and what the main flow takes of
// it. What each stop means in each phase is console/stop_table.h's to say.

// What came since the last takeStopEvents.
struct StopEvents {
  int interrupts = 0;  // Ctrl-C presses (SIGINT, the console's Ctrl-C and Ctrl-Break).
  int end_signal = 0;  // The first SIGTERM, SIGHUP or SIGQUIT among them (on Windows, the
                       // window closed), or 0.
  bool any() const { return interrupts > 0 || end_signal != 0; }
};

// Records a stop for the platform's handler and wakes the wait: SIGINT a Ctrl-C press,
// any other signal an ending signal. Safe in a signal handler and on any thread: it
// touches lock-free atomics and the wake-up only.
void recordStopEvent(int signal_number);

// Takes the stops recorded since the last call; they are cleared.
StopEvents takeStopEvents();

// True when a stop has come that takeStopEvents has not taken yet. Cheap enough to ask
// once per block of rows.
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
