#include "console/stop_dispatch.h"

#include <utility>

#include "console/terminal_facts.h"

namespace {

// Notes the ending by `event` and moves the phase on to kEnding.
void noteEnding(StopPhase& phase, StopEvent event, const StopHands& hands) {
  hands.note_end(signalOf(event));
  phase = StopPhase::kEnding;
}

void callIfLent(const std::function<void()>& hand) {
  if (hand) hand();
}

bool settled(const StopHands& hands) { return hands.cancel_settled && hands.cancel_settled(); }

}  // namespace

StopHandBack answerStop(StopPhase& phase, StopEvent event, bool at_terminal,
                        const StopHands& hands) {
  switch (stopAction(phase, event, at_terminal)) {
    case StopAction::kNothing:
      break;
    case StopAction::kDropLine:
      return StopHandBack::kDropLine;
    case StopAction::kCancel:
      callIfLent(hands.cancel);
      phase = StopPhase::kCancelling;
      return StopHandBack::kStop;
    case StopAction::kCancelThenEnd:
      callIfLent(hands.cancel);
      noteEnding(phase, event, hands);
      return StopHandBack::kStop;
    case StopAction::kEndOnceSettled:
      if (settled(hands) && hands.end_unconfirmed) hands.end_unconfirmed(signalOf(event));
      break;
    case StopAction::kEnd:
      hands.note_end(signalOf(event));
      break;
    case StopAction::kEndNow:
      hands.end_now(signalOf(event));
      break;
    case StopAction::kGiveUp:
      return StopHandBack::kGiveUp;
    case StopAction::kSuspend:
      if (!hands.suspend) break;
      hands.suspend();
      // What came while it was stopped is answered by the SIGCONT that continued it, in
      // the terminal as it is now.
      dropJobControl();
      probeTerminal();
      return answerStop(phase, StopEvent::kContinue, at_terminal, hands);
    case StopAction::kRedraw:
      if (hands.redraw) hands.redraw(event);
      break;
    case StopAction::kStopListing:
      return StopHandBack::kStop;
    case StopAction::kStopListingThenEnd:
      noteEnding(phase, event, hands);
      return StopHandBack::kStop;
    case StopAction::kCloseOnceSettled:
      if (settled(hands)) return StopHandBack::kGiveUp;
      break;
  }
  return StopHandBack::kNone;
}

StopHandBack answerStops(StopPhase& phase, bool at_terminal, const StopHands& hands,
                         StopKinds kinds) {
  const StopEvents events = takeStopEvents(kinds);
  const std::pair<bool, StopEvent> job_control[] = {{events.suspend, StopEvent::kSuspend},
                                                    {events.resume, StopEvent::kContinue},
                                                    {events.resize, StopEvent::kResize}};
  // The window may have changed, and the shell had the terminal meanwhile.
  if (events.resume || events.resize) probeTerminal();
  for (const auto& [came, event] : job_control) {
    if (came) answerStop(phase, event, at_terminal, hands);
  }
  if (!events.any()) return StopHandBack::kNone;
  return answerStop(phase, mainEvent(events), at_terminal, hands);
}

ReadBreak takeReadBreak(StopPhase phase, bool is_terminal, const StopHands& hands,
                        StopKinds kinds) {
  StopPhase at = phase;
  if (answerStops(at, is_terminal, hands, kinds) == StopHandBack::kDropLine && endSignal() == 0) {
    return ReadBreak::kInterrupted;
  }
  return endSignal() != 0 ? ReadBreak::kEnd : ReadBreak::kNone;
}
