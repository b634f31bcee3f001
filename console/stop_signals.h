#ifndef PGMENU_CONSOLE_STOP_SIGNALS_H_
#define PGMENU_CONSOLE_STOP_SIGNALS_H_

// How the program answers a request to stop: Ctrl-C (and Ctrl-Break on Windows), SIGTERM,
// SIGHUP (the terminal closed) or the console window closed. The answer depends on what
// the program is doing at that moment:
//
// - A statement runs (a StatementRunning lives): the server is asked to cancel it, and the
//   statement ends as the server reports it. A second request while that cancel is under
//   way ends the program at once, so that a cancel that cannot reach the server never
//   traps the person. After SIGTERM or SIGHUP the program ends by that signal once the
//   statement has ended (takeStopRequest); if it has not ended a few seconds later, the
//   program ends all the same.
// - A reader waits for input (a WaitingForInput lives): at a terminal, Ctrl-C is noted for
//   the reader (noteTypingInterrupt in interrupt.h), whose read it breaks, and the line is
//   dropped. Through a pipe, Ctrl-C ends the program. SIGTERM and SIGHUP break the read
//   too, and nothing read is sent: the program closes the connection and ends by the
//   signal (takeStopRequest); should the read not return, it ends a few seconds later all
//   the same.
// - Anything else (connecting, printing the menu): the program ends at once, as it would
//   without handlers.
//
// A program ended by a signal ends as that signal ends a program, so that a parent sees
// which signal it was.

// Asks the server to cancel what runs on `target`. It is called from a signal handler (on
// Windows, from the thread that the console's control events run on), so it must do only
// what is safe there. Returns false when the request could not be sent, with the reason,
// zero-terminated, in `errbuf`.
using CancelAction = bool (*)(void* target, char* errbuf, int errbuf_size);

// Installs the handlers for as long as it lives and puts the default actions back after.
// `input_is_terminal` says whether a person types the input. `cancel` is called with
// `target` to cancel a running statement; `target` must outlive this object. One at a
// time.
class StopHandlers {
 public:
  StopHandlers(bool input_is_terminal, CancelAction cancel, void* target);
  StopHandlers(const StopHandlers&) = delete;
  StopHandlers& operator=(const StopHandlers&) = delete;
  ~StopHandlers();
};

enum class StopPhase : int { kOther = 0, kWaitingForInput = 1, kStatementRunning = 2 };

// Tells the handlers what the program does from now on.
void setStopPhase(StopPhase next);

// Marks a statement (or a sequence of them) running for as long as it lives.
struct StatementRunning {
  StatementRunning() { setStopPhase(StopPhase::kStatementRunning); }
  StatementRunning(const StatementRunning&) = delete;
  StatementRunning& operator=(const StatementRunning&) = delete;
  ~StatementRunning() { setStopPhase(StopPhase::kOther); }
};

// Marks a reader waiting for the person's input for as long as it lives.
struct WaitingForInput {
  WaitingForInput() { setStopPhase(StopPhase::kWaitingForInput); }
  WaitingForInput(const WaitingForInput&) = delete;
  WaitingForInput& operator=(const WaitingForInput&) = delete;
  ~WaitingForInput() { setStopPhase(StopPhase::kOther); }
};

// True when SIGTERM or SIGHUP has asked the program to end; what a reader returned then
// must not be sent.
bool stopRequested();

// The signal that asked the program to end while a statement ran or a reader waited, or 0;
// the request is cleared. The caller closes what it holds and calls endByStopSignal.
int takeStopRequest();

// Ends the program as `signal_number` ends a program by default.
[[noreturn]] void endByStopSignal(int signal_number);

#endif  // PGMENU_CONSOLE_STOP_SIGNALS_H_
