#include "console/stop_events.h"

#include <atomic>
#include <csignal>

#include "console/wait.h"

namespace {

std::atomic<int> interrupts{0};
// The first ending signal since the last take, for the phase that takes it.
std::atomic<int> new_end_signal{0};
// The first ending signal of the run: never cleared, it sets the exit status.
std::atomic<int> first_end_signal{0};
std::atomic<bool> pending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handlers touch lock-free atomics only");

void noteFirst(std::atomic<int>& slot, int signal_number) {
  int none = 0;
  slot.compare_exchange_strong(none, signal_number);
}

}  // namespace

void recordStopEvent(int signal_number) {
  if (signal_number == SIGINT) {
    interrupts.fetch_add(1);
  } else {
    noteFirst(new_end_signal, signal_number);
    noteFirst(first_end_signal, signal_number);
  }
  pending.store(true);
  wakeMainFlow();
}

StopEvents takeStopEvents() {
  pending.store(false);
  StopEvents events;
  events.interrupts = interrupts.exchange(0);
  events.end_signal = new_end_signal.exchange(0);
  return events;
}

bool stopEventPending() { return pending.load(std::memory_order_relaxed); }

void requestEnd(int signal_number) { noteFirst(first_end_signal, signal_number); }

int endSignal() { return first_end_signal.load(); }
