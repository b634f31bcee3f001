#ifndef PGMENU_CONSOLE_WAIT_H_
#define PGMENU_CONSOLE_WAIT_H_

#include <chrono>

// The program's one wait. The connect, a statement, the cancel in flight, the keyboard,
// the settle time and a write to a terminal that does not take it wait here, on one
// descriptor, the stop handlers' wake-up (console/stop_signals.h) and a deadline, and then
// ask what is ready; a stop is so seen wherever they wait.
//
// Never wait on a descriptor while bytes are already buffered above it (libpq's input,
// a stream's buffer, a character put back): ask those first.

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;
constexpr Deadline kNoDeadline = Deadline::max();

enum class WaitDirection { kRead, kWrite };

enum class WaitResult {
  kReady,     // The descriptor is ready (or in error: the next read or write tells).
  kWoken,     // A stop handler woke the wait: takeStopEvents says what came.
  kDeadline,  // The deadline passed.
};

// Waits until `descriptor` is ready for `direction`, a stop request has come or `deadline`
// has passed. A descriptor below 0 waits for the wake-up and the deadline alone. On
// Windows `descriptor` is a socket (PQsocket), or the console's input for kRead.
WaitResult waitFor(int descriptor, WaitDirection direction, Deadline deadline);

// Wakes the wait, now or at its next call. Safe from any thread and from a signal handler.
void wakeMainFlow();

// The deadline `milliseconds` from now.
inline Deadline deadlineIn(long long milliseconds) {
  return Clock::now() + std::chrono::milliseconds(milliseconds);
}

#endif  // PGMENU_CONSOLE_WAIT_H_
