#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/stop_events.h"
#include "console/stop_signals.h"
#include "console/terminal.h"
#include "console/terminal_facts.h"
#include "console/wait.h"

// The wake-up is a pipe to the program itself: a handler writes a byte, the wait sees the
// pipe readable. Both ends are non-blocking, so that a handler never blocks on a full pipe
// (one byte there is as good as many) and the wait drains it without blocking.

namespace {

class WakePipe {
 public:
  WakePipe() = default;
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;
  ~WakePipe() {
    for (const int end : ends_) {
      if (end >= 0) close(end);
    }
  }

  // Returns 0, or the errno of the failed pipe().
  int open() {
    int ends[2];
    if (pipe(ends) != 0) return errno;
    for (const int end : ends) {
      fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
      fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    ends_[0] = ends[0];
    ends_[1] = ends[1];
    return 0;
  }

  int readEnd() const { return ends_[0]; }

  void wake() const {
    const int saved_errno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(ends_[1], &byte, 1);
    errno = saved_errno;
  }

  void drain() const {
    char bytes[64];
    while (read(ends_[0], bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int ends_[2] = {-1, -1};
};

WakePipe wake_pipe;

// Milliseconds to `deadline` for poll: -1 for none, rounded up so that a wait never ends
// before its deadline.
int pollTimeout(Deadline deadline) {
  if (deadline == kNoDeadline) return -1;
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, 1000LL * 1000));
}

short pollEvents(WaitDirection direction) {
  switch (direction) {
    case WaitDirection::kRead:
      return POLLIN;
    case WaitDirection::kWrite:
      return POLLOUT;
    case WaitDirection::kReadOrWrite:
      break;
  }
  return POLLIN | POLLOUT;
}

}  // namespace

bool openWakeUp(std::string& reason) {
  const int error = wake_pipe.open();
  if (error != 0) reason = std::strerror(error);
  return error == 0;
}

void wakeMainFlow() { wake_pipe.wake(); }

namespace {

// The one wait: the wake-up (fds[0], filled in here), fds[1] and fds[2] (a descriptor
// below 0 is left out by poll). kReady leaves in `revents` which of the two is ready; a
// failed poll marks fds[1], for the caller's read or write to report the error.
WaitResult waitOn(pollfd (&fds)[3], Deadline deadline) {
  fds[0] = {wake_pipe.readEnd(), POLLIN, 0};
  for (;;) {
    const int ready = poll(fds, 3, pollTimeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      fds[1].revents = POLLERR;
      fds[2].revents = 0;
      return WaitResult::kReady;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      wake_pipe.drain();
      // Back from Ctrl-Z: the shell had the terminal meanwhile.
      if (continuedSinceWaitAsked()) {
        keepTerminalQueues();
        probeTerminal();
      }
      return WaitResult::kWoken;
    }
    if (fds[1].revents != 0 || fds[2].revents != 0) return WaitResult::kReady;
    if (ready == 0 && Clock::now() >= deadline) return WaitResult::kDeadline;
  }
}

}  // namespace

WaitResult waitForEither(int first, int second, Deadline deadline, int& ready) {
  pollfd fds[3] = {{}, {first, POLLIN, 0}, {second, POLLIN, 0}};
  const WaitResult result = waitOn(fds, deadline);
  if (result == WaitResult::kReady) ready = first >= 0 && fds[1].revents != 0 ? first : second;
  return result;
}

WaitResult waitFor(int descriptor, WaitDirection direction, Deadline deadline, SecondWait* second) {
  if (second != nullptr) second->ready = false;
  const bool with_second = second != nullptr && second->descriptor >= 0;
  pollfd fds[3] = {{},
                   {descriptor, pollEvents(direction), 0},
                   {with_second ? second->descriptor : -1,
                    pollEvents(with_second ? second->direction : direction), 0}};
  const WaitResult result = waitOn(fds, deadline);
  if (result == WaitResult::kReady && with_second && fds[2].revents != 0) second->ready = true;
  return result;
}
