#ifndef PGMENU_CONSOLE_WAIT_H_
#define PGMENU_CONSOLE_WAIT_H_

#include <chrono>
#include <string>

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

// kReadOrWrite: whichever comes first (a socket that sends while the other side may wait
// to be read before it takes more).
enum class WaitDirection { kRead, kWrite, kReadOrWrite };

enum class WaitResult {
  kReady,     // The descriptor is ready (or in error: the next read or write tells).
  kWoken,     // A stop handler woke the wait: takeStopEvents says what came.
  kDeadline,  // The deadline passed.
};

// A second descriptor to wait on beside the first (the socket of a cancel in flight). A
// descriptor below 0 is none. After a wait that gave kReady, `ready` tells whether this
// one is ready; the first may be too.
struct SecondWait {
  int descriptor = -1;
  WaitDirection direction = WaitDirection::kRead;
  bool ready = false;
};

// Waits until `descriptor` is ready for `direction` (or `second`, when given, for its
// own), a stop request has come or `deadline` has passed. A descriptor below 0 waits for
// the wake-up and the deadline alone. On Windows `descriptor` is a socket (PQsocket), or
// the console's input for kRead; `second` a socket.
WaitResult waitFor(int descriptor, WaitDirection direction, Deadline deadline,
                   SecondWait* second = nullptr);

// Makes the wake-up (a pipe to the program itself on POSIX, an event on Windows). Called
// once at start-up, after the standard descriptors are open (claimStandardStreams in
// terminal.h) and before the stop handlers are installed. Returns false, with the
// system's reason in `reason`, when it cannot be made: without it no stop would be seen,
// and the program must not start.
bool openWakeUp(std::string& reason);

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
