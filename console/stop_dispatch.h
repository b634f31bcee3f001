#ifndef PGMENU_CONSOLE_STOP_DISPATCH_H_
#define PGMENU_CONSOLE_STOP_DISPATCH_H_

#include <functional>

#include "console/stop_signals.h"
#include "console/stop_table.h"

// The one place that acts on a stop. A place that can see one (a reader, the line editor,
// the connect, a statement's wait, a listing, the pager's pause) says which phase it is in
// and lends what only it has; the dispatcher takes what came, asks the stop table, carries
// out what it can and hands back what only the caller can do.

// What only the caller can do.
enum class StopHandBack {
  kNone,      // Nothing: what runs goes on, or the program is to end (endSignal) and the
              // caller's loop ends it once what runs is over.
  kDropLine,  // What was typed is dropped; the menu stays or comes back.
  kStop,      // What runs stops: the statement (its cancel sent) or the listing's writing.
  kGiveUp,    // The wait ends: the one for a cancel in flight (the next statement is not
              // sent), or a stopped listing's skipping once its cancel has settled (the
              // connection is closed).
};

// What the caller lends the dispatcher to carry out an action with. Where a place has
// no part of its own, the action cannot come there (the table has no such cell), or it
// is none of the place's business (a resize while a statement runs).
struct StopHands {
  std::function<void()> cancel;              // Asks the server to cancel the statement.
  std::function<bool()> cancel_settled;      // The cancel reached the server, failed, or has
                                             // tried for kCancelTrySeconds.
  std::function<void(int)> end_unconfirmed;  // Ends the program by the signal, saying that
                                             // the server had not confirmed the cancel.
  // Gives the terminal back and stops the program until it goes on (suspendProgram); the
  // SIGCONT that continued it is then answered as the phase's cell says.
  std::function<void()> suspend;
  // Draws the prompt and the line (or the page) again, after `event`: the window's size
  // changed (kResize) or the program went on (kContinue).
  std::function<void(StopEvent)> redraw;
  // How an ending is carried out: noted for once what runs is over, or at once.
  std::function<void(int)> note_end = requestEnd;
  std::function<void(int)> end_now = endByStopSignal;
};

// Carries out what `event` means in `phase` (at a terminal or not, `at_terminal`), and
// says what is left for the caller. A stop that cancels or ends moves `phase` on
// (kCancelling, kEnding).
StopHandBack answerStop(StopPhase& phase, StopEvent event, bool at_terminal,
                        const StopHands& hands);

// Takes the `kinds` of stops that came (takeStopEvents) and answers them in `phase`: job
// control first (Ctrl-Z, then fg, then a resize: the window may change while the program
// is stopped, too), then the one event the stop requests amount to (mainEvent).
StopHandBack answerStops(StopPhase& phase, bool at_terminal, const StopHands& hands = {},
                         StopKinds kinds = StopKinds::kRequests);

// What a stop means to a reader that waits for the person's input.
enum class ReadBreak {
  kNone,         // Nothing that concerns the read: it goes on.
  kInterrupted,  // Ctrl-C at a terminal: what was typed is dropped, and the menu stays or
                 // comes back.
  kEnd,          // The program is to end (endSignal in stop_events.h): nothing read is
                 // sent, and the loop closes the connection and ends the program.
};

// The readers' form of answerStops, in `phase` (kMenu, kPrompt, kSettle or kLastEnter):
// where the table ends the program at once, it ends here. Once an ending signal has
// come, every read breaks with kEnd.
// The line editor hands in its `hands` for job control, and takes both kinds at once.
ReadBreak takeReadBreak(StopPhase phase, bool is_terminal, const StopHands& hands = {},
                        StopKinds kinds = StopKinds::kRequests);

#endif  // PGMENU_CONSOLE_STOP_DISPATCH_H_
