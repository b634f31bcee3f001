#ifndef PGMENU_CONSOLE_WAIT_H_
#define PGMENU_CONSOLE_WAIT_H_

#include <chrono>

// The program's one wait. Wherever it blocks (the connect, a statement, the keyboard, the
// settle time, a write to a terminal that does not take it) it waits here, on one
// descriptor, the stop handlers' wake-up (console/stop_signals.h) and a deadline, and then
// asks what is ready; a stop is so seen wherever the program waits.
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

// As waitFor, for reading from either of two descriptors (one of them may be below 0);
// `ready` is set to the one that is ready. On Windows only `first`, a socket, is waited on:
// the console's input is not read this way there.
WaitResult waitForEither(int first, int second, Deadline deadline, int& ready);

// Wakes the wait, now or at its next call. Safe from any thread and from a signal handler.
void wakeMainFlow();

// The deadline `milliseconds` from now.
inline Deadline deadlineIn(long long milliseconds) {
  return Clock::now() + std::chrono::milliseconds(milliseconds);
}

#endif  // PGMENU_CONSOLE_WAIT_H_
