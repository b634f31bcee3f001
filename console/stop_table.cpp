/*
 * Decides what a stop does by lookup: the phase picks a row, the event a column, and the cell
 * holds one action for a terminal and one for a pipe. mainEvent reduces a set of recorded stops to
 * the one event to look up, stopEventOf turns a signal number into an event, and signalOf leads
 * back to a signal to end by. The functions keep no state, so the answer depends on the arguments
 * alone.
 */
#include "console/stop_table.h"

#include <csignal>

namespace {

struct StopRule {
  StopAction at_terminal;
  StopAction through_pipe;
};

// The cells: the same at a terminal and through a pipe, but for the first.
constexpr StopRule drop_or_end = {StopAction::kDropLine, StopAction::kEnd};
constexpr StopRule end = {StopAction::kEnd, StopAction::kEnd};
constexpr StopRule end_now = {StopAction::kEndNow, StopAction::kEndNow};
constexpr StopRule cancel = {StopAction::kCancel, StopAction::kCancel};
constexpr StopRule cancel_end = {StopAction::kCancelThenEnd, StopAction::kCancelThenEnd};
// For a repeated Ctrl-C: the first, in kStatement, gives kCancel; the next, in kCancelling, gives
// this.
constexpr StopRule settled = {StopAction::kEndOnceSettled, StopAction::kEndOnceSettled};
constexpr StopRule give_up = {StopAction::kGiveUp, StopAction::kGiveUp};
constexpr StopRule stop = {StopAction::kSuspend, StopAction::kSuspend};
constexpr StopRule redraw = {StopAction::kRedraw, StopAction::kRedraw};
// Also the cell for a further ending signal in kEnding, where the program is already due to end by
// the first.
constexpr StopRule none = {StopAction::kNothing, StopAction::kNothing};
constexpr StopRule stop_listing = {StopAction::kStopListing, StopAction::kStopListing};
constexpr StopRule stop_end = {StopAction::kStopListingThenEnd, StopAction::kStopListingThenEnd};
constexpr StopRule close_settled = {StopAction::kCloseOnceSettled, StopAction::kCloseOnceSettled};

// Rows by StopPhase, columns by StopEvent.
// clang-format off
constexpr StopRule kTable[kStopPhaseCount][kStopEventCount] = {
  //                     Ctrl-C       Ctrl-\       SIGTERM     SIGHUP      Ctrl-Z  SIGCONT resize
  /* kMenu */           {drop_or_end, end,        end,        end,        stop,   redraw, redraw},
  /* kPrompt */         {drop_or_end, end,        end,        end,        stop,   redraw, redraw},
  /* kSettle */         {drop_or_end, end,        end,        end,        stop,   none,   none},
  /* kLastEnter */      {end_now,     end_now,    end_now,    end_now,    stop,   none,   none},
  /* kConnecting */     {end_now,     end_now,    end_now,    end_now,    stop,   none,   none},
  /* kStatement */      {cancel,      cancel_end, cancel_end, cancel_end, stop,   none,   none},
  /* kListing */        {stop_listing, stop_end, stop_end,   stop_end,   stop,   none,   none},
  /* kListingInTransaction */
                         {cancel,      cancel_end, cancel_end, cancel_end, stop,   none,   none},
  /* kSkipping */        {close_settled, cancel_end, cancel_end, cancel_end, stop, none,   none},
  /* kPaused */         {stop_listing, stop_end, stop_end,   stop_end,   stop,   redraw, redraw},
  /* kCancelling */     {settled,     cancel_end, cancel_end, cancel_end, stop,   none,   none},
  /* kEnding */         {settled,     none,       none,       none,       stop,   none,   none},
  /* kCancelInFlight */ {give_up,     end,        end,        end,        stop,   none,   none},
};
// clang-format on

}  // namespace

StopAction stopAction(StopPhase phase, StopEvent event, bool at_terminal) {
  // The enumerators' values are the indexes, unchecked, so rows and columns must stay in enum
  // order. For example, kMenu with kInterrupt reads cell 0, 0: kDropLine at a terminal, kEnd
  // through a pipe.
  const StopRule& rule = kTable[static_cast<int>(phase)][static_cast<int>(event)];
  return at_terminal ? rule.at_terminal : rule.through_pipe;
}

StopEvent stopEventOf(int signal_number) {
  switch (signal_number) {
#ifdef SIGQUIT
    case SIGQUIT:
      return StopEvent::kQuit;
#endif
#ifdef SIGHUP
    case SIGHUP:
      return StopEvent::kHangUp;
#endif
#ifdef SIGTSTP
    case SIGTSTP:
      return StopEvent::kSuspend;
    case SIGCONT:
      return StopEvent::kContinue;
    case SIGWINCH:
      return StopEvent::kResize;
#endif
    case SIGTERM:
      return StopEvent::kTerminate;
    // SIGINT has no case of its own and lands here, as does a signal not listed above.
    default:
      return StopEvent::kInterrupt;
  }
}

int signalOf(StopEvent event) {
  switch (event) {
#ifdef SIGQUIT
    case StopEvent::kQuit:
      return SIGQUIT;
    case StopEvent::kHangUp:
      return SIGHUP;
#endif
    case StopEvent::kTerminate:
      return SIGTERM;
    // Not a full inverse of stopEventOf: kSuspend, kContinue and kResize come out as SIGINT too.
    default:
      return SIGINT;
  }
}

StopEvent mainEvent(const StopEvents& events) {
  // The count of Ctrl-C presses is not looked at: two presses and a SIGTERM give kTerminate. Empty
  // events would pass for a Ctrl-C, hence the need for any().
  return events.end_signal != 0 ? stopEventOf(events.end_signal) : StopEvent::kInterrupt;
}
