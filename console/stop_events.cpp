#include <atomic>
#include <csignal>

#include "console/stop_signals.h"
#include "console/wait.h"

// What the handlers record, and what the main flow makes of it, alike on every platform.

namespace {

std::atomic<int> interrupts{0};
std::atomic<int> end_signal{0};
std::atomic<bool> pending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handlers touch lock-free atomics only");

// What SIGTERM or SIGHUP asked of a reader, for the loop; main flow only.
int stop_request = 0;
// Set once a request has been taken: the program is ending.
bool ending = false;

}  // namespace

void recordStopEvent(int signal_number) {
  if (signal_number == SIGINT) {
    interrupts.fetch_add(1);
  } else {
    int none = 0;
    end_signal.compare_exchange_strong(none, signal_number);
  }
  pending.store(true);
  wakeMainFlow();
}

StopEvents takeStopEvents() {
  pending.store(false);
  StopEvents events;
  events.interrupts = interrupts.exchange(0);
  events.end_signal = end_signal.exchange(0);
  return events;
}

bool stopEventPending() { return pending.load(std::memory_order_relaxed); }

void requestStop(int signal_number) {
  if (stop_request == 0) stop_request = signal_number;
}

bool stopRequested() { return stop_request != 0; }

bool endRequested() { return ending || stop_request != 0 || end_signal.load() != 0; }

int takeStopRequest() {
  int signal_number = stop_request;
  stop_request = 0;
  // One that came as the read returned for another reason (the end of input at the same
  // moment) asks the same.
  const int unseen = end_signal.exchange(0);
  if (signal_number == 0) signal_number = unseen;
  // Whoever takes a request ends the program.
  if (signal_number != 0) ending = true;
  return signal_number;
}
