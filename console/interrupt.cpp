/*
 * Turns pending stop events into one answer for a reader; an ending signal outranks Ctrl-C.
 */
#include "console/interrupt.h"

#include <csignal>

#include "console/stop_signals.h"

ReadBreak takeReadBreak(bool is_terminal) {
  const StopEvents events = takeStopEvents();
  if (events.end_signal != 0) requestStop(events.end_signal);
  // Also holds for a stop requested earlier.
  if (stopRequested()) return ReadBreak::kStop;
  if (events.interrupts == 0) return ReadBreak::kNone;
  if (!is_terminal) endByStopSignal(SIGINT);
  return ReadBreak::kInterrupted;
}
