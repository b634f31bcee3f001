#ifndef PGMENU_CONSOLE_STOP_TABLE_H_
#define PGMENU_CONSOLE_STOP_TABLE_H_

#include "console/stop_events.h"

// What a stop means: one table, phase x event -> action. Every place that can see a stop
// (the readers, the editor, the connect, the statements, the listing, the pager) says which
// phase it is in to the one dispatcher (console/stop_dispatch.h), which alone asks the
// table; none decides alone.

// Where the program is when the stop comes.
enum class StopPhase {
  kMenu,                  // Typing at the menu.
  kPrompt,                // Typing at a statement prompt.
  kSettle,                // The settle time after a line, while more of a paste may come
                          // (through a pipe: just after a line was read).
  kLastEnter,             // Waiting for Enter after a failed connect.
  kConnecting,            // Opening the connection.
  kStatement,             // A statement running, not stopped yet.
  kListing,               // A listing's output: rows arriving and being written, in the listing's
                          // own transaction (its END not sent until the fetch's end has been
                          // read). A stop here also drops what the listing holds unwritten.
  kListingInTransaction,  // The same inside a transaction the person opened: nothing queued
                          // can commit.
  kSkipping,              // The rest of a stopped listing read unshown, inside the person's
                          // transaction.
  kPaused,                // A listing paused at a page (q stops it as Ctrl-C does).
  kCancelling,            // A statement running, after a Ctrl-C has sent its cancel.
  kEnding,                // A statement running after an ending signal: the program ends once it is
                          // over, or kEndWaitSeconds after that signal.
  kCancelInFlight,        // Between statements: the last cancel has neither reached the server
                          // nor failed, and the next statement waits for it.
};
constexpr int kStopPhaseCount = static_cast<int>(StopPhase::kCancelInFlight) + 1;

// What came.
enum class StopEvent {
  kInterrupt,  // Ctrl-C (SIGINT); on Windows also Ctrl-Break.
  kQuit,       // Ctrl-\ (SIGQUIT).
  kTerminate,  // SIGTERM; on Windows the console window closed.
  kHangUp,     // SIGHUP: the terminal closed.
  kSuspend,    // Ctrl-Z (SIGTSTP).
  kContinue,   // SIGCONT: fg after Ctrl-Z.
  kResize,     // SIGWINCH: the window's size changed.
};
constexpr int kStopEventCount = static_cast<int>(StopEvent::kResize) + 1;

// What the program does.
enum class StopAction {
  kNothing,             // Nothing: what runs goes on.
  kDropLine,            // What was typed is dropped; the menu stays or comes back.
  kCancel,              // The server is asked to cancel the statement, which ends as the
                        // server reports it; the session goes on.
  kCancelThenEnd,       // As kCancel (once per statement); the program then ends by the
                        // signal once the statement is over, or kEndWaitSeconds after it.
  kEndOnceSettled,      // The same stop while the cancel is under way; once it has reached
                        // the server, failed, or tried for kCancelTrySeconds, the program
                        // ends at once, saying that the server had not confirmed.
  kEnd,                 // Nothing more is sent: the connection is closed (an open
                        // transaction said to be rolled back) and the program ends by the
                        // signal.
  kEndNow,              // The program ends by the signal at once: there is nothing to close.
  kGiveUp,              // The wait for the cancel ends: the next statement is not sent, and
                        // the menu comes back.
  kSuspend,             // The terminal is given back and the program stops until fg.
  kRedraw,              // The prompt and the line (or the page) are drawn again.
  kStopListing,         // The listing stops writing. Before the fetch's end was read, it
                        // reads on unshown for kDrainMilliseconds: the end within it gives
                        // ROLLBACK with the connection kept; otherwise the connection is closed
                        // (the server rolls the listing's transaction back) and opened again.
                        // After the fetch's end only the showing stops. No cancel is sent.
  kStopListingThenEnd,  // As kStopListing, without opening again: the program ends by the
                        // signal once the listing is over, or kEndWaitSeconds after it.
  kCloseOnceSettled,    // Once the cancel has reached the server, failed, or tried for
                        // kCancelTrySeconds, the connection is closed, the open
                        // transaction said to be rolled back, and the menu comes back
                        // unconnected; the program goes on.
};

// How long a cancel may try before a further Ctrl-C may end the program, and how long an
// ending signal lets the statement go on.
constexpr int kCancelTrySeconds = 2;
constexpr int kEndWaitSeconds = 5;

// The action for `event` in `phase`. `at_terminal`: the person types at a terminal, as
// opposed to input through a pipe or from a file, where nobody can press a key at a
// prompt.
StopAction stopAction(StopPhase phase, StopEvent event, bool at_terminal);

// The event of the signal `signal_number`.
StopEvent stopEventOf(int signal_number);

// The signal an ending action ends the program by, for `event`.
int signalOf(StopEvent event);

// The one event that `events` amount to: an ending signal, when one came, outweighs
// Ctrl-C. `events` must hold something (any()).
StopEvent mainEvent(const StopEvents& events);

#endif  // PGMENU_CONSOLE_STOP_TABLE_H_
