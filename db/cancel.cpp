#include "db/cancel.h"

#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "db/owners.h"

#ifndef _WIN32
#include <signal.h>
#endif

struct CancelRequest::Shared {
  PgCancel cancel;
  std::atomic<State> state{State::kSending};
  char reason[256] = {};  // Written before state becomes kFailed.
};

namespace {

void send(const std::shared_ptr<CancelRequest::Shared>& shared, void (*over)()) {
  const bool sent = PQcancel(shared->cancel.get(), shared->reason, sizeof shared->reason) == 1;
  if (!sent) {
    const std::size_t length = std::strlen(shared->reason);
    if (length == 0 || shared->reason[length - 1] != '\n') {
      std::strncat(shared->reason, "\n", sizeof shared->reason - length - 1);
    }
  }
  shared->state.store(sent ? CancelRequest::State::kDelivered : CancelRequest::State::kFailed);
  over();
}

}  // namespace

CancelRequest CancelRequest::start(PGconn* conn, void (*over)()) {
  auto shared = std::make_shared<Shared>();
  shared->cancel.reset(PQgetCancel(conn));
  if (!shared->cancel) {
    std::strncpy(shared->reason, "there is no connection to cancel on\n",
                 sizeof shared->reason - 1);
    shared->state.store(State::kFailed);
    return CancelRequest(std::move(shared));
  }
#ifndef _WIN32
  // The thread starts with the mask it is created with: every signal blocked there, so
  // that the stop handlers always run on the main thread.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
#endif
  bool started = true;
  try {
    std::thread(send, shared, over).detach();
  } catch (const std::system_error&) {
    started = false;
  }
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
  // No thread to be had: sent from here, waiting for it, with the signals as they were,
  // so that the handlers still record what comes meanwhile.
  if (!started) send(shared, over);
  return CancelRequest(std::move(shared));
}

CancelRequest::State CancelRequest::state() const { return shared_->state.load(); }

std::string CancelRequest::reason() const {
  return state() == State::kFailed ? shared_->reason : "";
}
