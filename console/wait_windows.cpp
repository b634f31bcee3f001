#include "console/wait_windows.h"

// winsock2.h brings in windows.h itself, in the order that it needs.
#include <winsock2.h>

#include <algorithm>
#include <atomic>

#include "console/wait.h"

// The wake-up is an event object that the console's control handler sets. A socket (or
// two) is waited on together with it through an event of its own (WSAEventSelect), which
// only reports what happens from then on: what is ready already is asked first with
// select.

namespace {

HANDLE wake_event = nullptr;
std::atomic<bool> reading_pipe{false};

DWORD waitTimeout(Deadline deadline) {
  if (deadline == kNoDeadline) return INFINITE;
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<DWORD>(std::min<long long>(ms, 1000 * 1000));
}

// True when `socket` is ready for `direction` now, or in error.
bool readyNow(SOCKET socket, WaitDirection direction) {
  fd_set readable;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket, &readable);
  FD_SET(socket, &writable);
  FD_SET(socket, &failed);
  timeval now{0, 0};
  const int count = select(0, direction != WaitDirection::kWrite ? &readable : nullptr,
                           direction != WaitDirection::kRead ? &writable : nullptr, &failed, &now);
  return count != 0;
}

// An event that the system sets when `descriptor`, a socket, becomes ready for
// `direction`, for as long as it lives (WSAEventSelect); none for a descriptor below 0.
class NetworkEvent {
 public:
  NetworkEvent(int descriptor, WaitDirection direction)
      : socket_(static_cast<SOCKET>(descriptor)),
        event_(descriptor >= 0 ? WSACreateEvent() : nullptr) {
    if (event_ == nullptr) return;
    long events = FD_CLOSE;
    if (direction != WaitDirection::kWrite) events |= FD_READ | FD_OOB;
    if (direction != WaitDirection::kRead) events |= FD_WRITE | FD_CONNECT;
    WSAEventSelect(socket_, event_, events);
  }
  NetworkEvent(const NetworkEvent&) = delete;
  NetworkEvent& operator=(const NetworkEvent&) = delete;
  ~NetworkEvent() {
    if (event_ == nullptr) return;
    WSAEventSelect(socket_, nullptr, 0);
    WSACloseEvent(event_);
  }
  HANDLE event() const { return event_; }

 private:
  SOCKET socket_;
  WSAEVENT event_;
};

}  // namespace

bool openWakeUp(std::string& reason) {
  wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (wake_event != nullptr) return true;
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 GetLastError(), 0, text, sizeof text, nullptr);
  reason = text;
  // The system's texts end with a line end.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return false;
}

void wakeMainFlow() {
  if (wake_event != nullptr) SetEvent(wake_event);
}

bool mainFlowSeesStops() { return !reading_pipe.load(); }

PipeRead::PipeRead() { reading_pipe.store(true); }

PipeRead::~PipeRead() { reading_pipe.store(false); }

WaitResult waitFor(int descriptor, WaitDirection direction, Deadline deadline, SecondWait* second) {
  if (second != nullptr) second->ready = false;
  const bool with_second = second != nullptr && second->descriptor >= 0;
  const auto socket = static_cast<SOCKET>(descriptor);
  for (;;) {
    if (WaitForSingleObject(wake_event, 0) == WAIT_OBJECT_0) return WaitResult::kWoken;
    if (with_second && readyNow(static_cast<SOCKET>(second->descriptor), second->direction)) {
      second->ready = true;
    }
    if ((descriptor >= 0 && readyNow(socket, direction)) || (with_second && second->ready)) {
      return WaitResult::kReady;
    }
    const NetworkEvent first(descriptor, direction);
    const NetworkEvent other(with_second ? second->descriptor : -1,
                             with_second ? second->direction : direction);
    HANDLE handles[3] = {wake_event, nullptr, nullptr};
    DWORD count = 1;
    if (first.event() != nullptr) handles[count++] = first.event();
    if (other.event() != nullptr) handles[count++] = other.event();
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, waitTimeout(deadline));
    if (result == WAIT_OBJECT_0) return WaitResult::kWoken;
    if (result == WAIT_TIMEOUT) {
      if (Clock::now() >= deadline) return WaitResult::kDeadline;
      continue;
    }
    // A socket, or a failed wait: the next call tells. Which socket it was is asked anew.
    if (with_second && result != WAIT_FAILED && handles[result - WAIT_OBJECT_0] == other.event()) {
      second->ready = true;
    }
    return WaitResult::kReady;
  }
}

WaitResult waitForEither(int first, int /*second*/, Deadline deadline, int& ready) {
  ready = first;
  return waitFor(first, WaitDirection::kRead, deadline);
}
