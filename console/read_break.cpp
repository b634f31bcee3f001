#include "console/read_break.h"

#include "console/stop_signals.h"

ReadBreak takeReadBreak(StopPhase phase, bool is_terminal) {
  const StopEvents events = takeStopEvents();
  if (events.any()) {
    const StopEvent event = mainEvent(events);
    switch (stopAction(phase, event, is_terminal)) {
      case StopAction::kDropLine:
        if (endSignal() == 0) return ReadBreak::kInterrupted;
        break;
      case StopAction::kEnd:
        requestEnd(signalOf(event));
        break;
      case StopAction::kEndNow:
        endByStopSignal(signalOf(event));
      default:
        break;
    }
  }
  return endSignal() != 0 ? ReadBreak::kEnd : ReadBreak::kNone;
}
