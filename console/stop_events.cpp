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
// Job control: Ctrl-Z and a resize as flags; SIGCONT as a count, read by the job control
// taker and by the wait, each from where it last looked.
std::atomic<bool> suspend{false};
std::atomic<bool> resize{false};
std::atomic<unsigned> continues{0};
std::atomic<unsigned> continues_taken{0};
std::atomic<unsigned> continues_seen_by_wait{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<unsigned>::is_always_lock_free,
              "the handlers touch lock-free atomics only");

void noteFirst(std::atomic<int>& slot, int signal_number) {
  int none = 0;
  slot.compare_exchange_strong(none, signal_number);
}

}  // namespace

void recordStopEvent(int signal_number) {
  switch (signal_number) {
#ifdef SIGTSTP
    case SIGTSTP:
      suspend.store(true);
      break;
    case SIGCONT:
      continues.fetch_add(1);
      break;
    case SIGWINCH:
      resize.store(true);
      break;
#endif
    case SIGINT:
      interrupts.fetch_add(1);
      pending.store(true);
      break;
    default:
      noteFirst(new_end_signal, signal_number);
      noteFirst(first_end_signal, signal_number);
      pending.store(true);
      break;
  }
  wakeMainFlow();
}

StopEvents takeStopEvents(StopKinds kinds) {
  StopEvents events;
  if (kinds != StopKinds::kJobControl) {
    pending.store(false);
    events.interrupts = interrupts.exchange(0);
    events.end_signal = new_end_signal.exchange(0);
  }
  if (kinds != StopKinds::kRequests) {
    events.suspend = suspend.exchange(false);
    events.resize = resize.exchange(false);
    const unsigned now = continues.load();
    events.resume = continues_taken.exchange(now) != now;
  }
  return events;
}

void dropJobControl() { takeStopEvents(StopKinds::kJobControl); }

void dropContinue() { continues_taken.store(continues.load()); }

bool continuedSinceWaitAsked() {
  const unsigned now = continues.load();
  return continues_seen_by_wait.exchange(now) != now;
}

bool stopEventPending() { return pending.load(std::memory_order_relaxed); }

void requestEnd(int signal_number) { noteFirst(first_end_signal, signal_number); }

int endSignal() { return first_end_signal.load(); }
