#include "console/stop_table.h"

#include <csignal>

namespace {

struct StopRule {
  StopAction at_terminal;
  StopAction through_pipe;
};

constexpr StopAction kNothing = StopAction::kNothing;
constexpr StopAction kDropLine = StopAction::kDropLine;
constexpr StopAction kCancel = StopAction::kCancel;
constexpr StopAction kCancelThenEnd = StopAction::kCancelThenEnd;
constexpr StopAction kEndOnceSettled = StopAction::kEndOnceSettled;
constexpr StopAction kEnd = StopAction::kEnd;
constexpr StopAction kEndNow = StopAction::kEndNow;
constexpr StopAction kGiveUp = StopAction::kGiveUp;
constexpr StopAction kSuspend = StopAction::kSuspend;
constexpr StopAction kRedraw = StopAction::kRedraw;
constexpr StopAction kStopListing = StopAction::kStopListing;
constexpr StopAction kStopListingThenEnd = StopAction::kStopListingThenEnd;
constexpr StopAction kCloseOnceSettled = StopAction::kCloseOnceSettled;

// The same at a terminal and through a pipe.
constexpr StopRule both(StopAction action) { return {action, action}; }

// Rows by StopPhase, columns by StopEvent.
constexpr StopRule kTable[kStopPhaseCount][kStopEventCount] = {
    // Ctrl-C, Ctrl-\, SIGTERM, SIGHUP, Ctrl-Z, SIGCONT, resize
    /* kMenu */
    {{kDropLine, kEnd},
     both(kEnd),
     both(kEnd),
     both(kEnd),
     both(kSuspend),
     both(kRedraw),
     both(kRedraw)},
    /* kPrompt */
    {{kDropLine, kEnd},
     both(kEnd),
     both(kEnd),
     both(kEnd),
     both(kSuspend),
     both(kRedraw),
     both(kRedraw)},
    /* kSettle */
    {both(kDropLine), both(kEnd), both(kEnd), both(kEnd), both(kSuspend), both(kNothing),
     both(kNothing)},
    /* kLastEnter */
    {both(kEndNow), both(kEndNow), both(kEndNow), both(kEndNow), both(kSuspend), both(kNothing),
     both(kNothing)},
    /* kConnecting */
    {both(kEndNow), both(kEndNow), both(kEndNow), both(kEndNow), both(kSuspend), both(kNothing),
     both(kNothing)},
    /* kStatement */
    {both(kCancel), both(kCancelThenEnd), both(kCancelThenEnd), both(kCancelThenEnd),
     both(kSuspend), both(kNothing), both(kNothing)},
    /* kListing */
    {both(kStopListing), both(kStopListingThenEnd), both(kStopListingThenEnd),
     both(kStopListingThenEnd), both(kSuspend), both(kNothing), both(kNothing)},
    /* kListingInTransaction */
    {both(kCancel), both(kCancelThenEnd), both(kCancelThenEnd), both(kCancelThenEnd),
     both(kSuspend), both(kNothing), both(kNothing)},
    /* kSkipping */
    {both(kCloseOnceSettled), both(kCancelThenEnd), both(kCancelThenEnd), both(kCancelThenEnd),
     both(kSuspend), both(kNothing), both(kNothing)},
    /* kPaused */
    {both(kCancel), both(kCancelThenEnd), both(kCancelThenEnd), both(kCancelThenEnd),
     both(kSuspend), both(kRedraw), both(kRedraw)},
    /* kCancelling */
    {both(kEndOnceSettled), both(kCancelThenEnd), both(kCancelThenEnd), both(kCancelThenEnd),
     both(kSuspend), both(kNothing), both(kNothing)},
    /* kEnding */
    {both(kEndOnceSettled), both(kNothing), both(kNothing), both(kNothing), both(kSuspend),
     both(kNothing), both(kNothing)},
    /* kCancelInFlight */
    {both(kGiveUp), both(kEnd), both(kEnd), both(kEnd), both(kSuspend), both(kNothing),
     both(kNothing)},
};

}  // namespace

StopAction stopAction(StopPhase phase, StopEvent event, bool at_terminal) {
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
    default:
      return SIGINT;
  }
}

StopEvent mainEvent(const StopEvents& events) {
  return events.end_signal != 0 ? stopEventOf(events.end_signal) : StopEvent::kInterrupt;
}
