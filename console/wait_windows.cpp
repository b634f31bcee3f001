// winsock2.h brings in windows.h itself, in the order that it needs.
#include <winsock2.h>

#include <algorithm>
#include <atomic>

#include "console/terminal_windows.h"
#include "console/wait.h"

// The wake-up is an event object that the console's control handler sets. A socket is
// waited on together with it through an event of its own (WSAEventSelect), which only
// reports what happens from then on: what is ready already is asked first with select.

namespace {

const HANDLE wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
std::atomic<int> waiting{0};

struct Waiting {
  Waiting() { waiting.fetch_add(1); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  ~Waiting() { waiting.fetch_sub(1); }
};

DWORD waitTimeout(Deadline deadline) {
  if (deadline == kNoDeadline) return INFINITE;
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<DWORD>(std::min<long long>(ms, 1000 * 1000));
}

// True when `socket` is ready for `direction` now, or in error.
bool readyNow(SOCKET socket, WaitDirection direction) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(socket, &ready);
  FD_SET(socket, &failed);
  timeval now{0, 0};
  const int count = direction == WaitDirection::kRead ? select(0, &ready, nullptr, &failed, &now)
                                                      : select(0, nullptr, &ready, &failed, &now);
  return count != 0;
}

}  // namespace

void wakeMainFlow() { SetEvent(wake_event); }

bool mainFlowSeesStops() {
  static const bool console_input = isConsoleInput();
  return console_input || waiting.load() > 0;
}

WaitResult waitFor(int descriptor, WaitDirection direction, Deadline deadline) {
  const Waiting marked;
  const auto socket = static_cast<SOCKET>(descriptor);
  for (;;) {
    if (WaitForSingleObject(wake_event, 0) == WAIT_OBJECT_0) return WaitResult::kWoken;
    if (descriptor >= 0 && readyNow(socket, direction)) return WaitResult::kReady;
    WSAEVENT network = descriptor >= 0 ? WSACreateEvent() : nullptr;
    if (network != nullptr) {
      WSAEventSelect(socket, network,
                     direction == WaitDirection::kRead ? FD_READ | FD_CLOSE | FD_OOB
                                                       : FD_WRITE | FD_CONNECT | FD_CLOSE);
    }
    const HANDLE handles[2] = {wake_event, network};
    const DWORD count = network != nullptr ? 2 : 1;
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, waitTimeout(deadline));
    if (network != nullptr) {
      WSAEventSelect(socket, nullptr, 0);
      WSACloseEvent(network);
    }
    if (result == WAIT_OBJECT_0) return WaitResult::kWoken;
    if (result == WAIT_TIMEOUT) {
      if (Clock::now() >= deadline) return WaitResult::kDeadline;
      continue;
    }
    return WaitResult::kReady;  // The socket, or a failed wait: the next call tells.
  }
}

WaitResult waitForEither(int first, int /*second*/, Deadline deadline, int& ready) {
  ready = first;
  return waitFor(first, WaitDirection::kRead, deadline);
}
