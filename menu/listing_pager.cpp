#include "menu/listing_pager.h"

#include <csignal>
#include <cstring>

#include "console/pager_terminal.h"
#include "console/stop_signals.h"
#include "console/wait.h"
#include "display/error_stream.h"

ListingPager::ListingPager(const Console& console, PGconn* conn, StatementWait& wait)
    : console_(console), conn_(conn), wait_(wait) {
  WindowSize window;
  if (conn == nullptr || !pagingWanted(console) || !windowSize(console.out, window)) return;
  pager_.emplace(console.in, console.out, PQclientEncoding(conn), console.terminal_encoding, window,
                 pauseLook());
}

void ListingPager::attach(OutputBuffer& out) {
  if (pager_) out.divert(&Pager::take, &*pager_);
}

bool ListingPager::awaitRowsAtPause() {
  for (;;) {
    if (!pager_->paused()) return wait_.awaitRows();
    // q or Ctrl-C at the pause: the listing acts on the stop as while it runs.
    if (wait_.stopped()) return false;
    // Ctrl-Z or a resize while the page poured: its wake-up went to another wait.
    pager_->answerEvents();
    const bool take_more = !pager_->full();
    if (!take_more) pager_->noteFull();
    // A result that libpq holds already is taken once the keys have been looked at.
    const bool busy = PQisBusy(conn_) == 1;
    const int socket = take_more && busy ? PQsocket(conn_) : -1;
    int ready = -1;
    const WaitResult result = waitForEither(socket, pager_->keyDescriptor(),
                                            take_more && !busy ? Clock::now() : kNoDeadline, ready);
    if (result == WaitResult::kDeadline) return true;
    if (result == WaitResult::kWoken) {
      pager_->answerEvents();  // A stop request is taken above, by the statement's wait.
      continue;
    }
    if (ready == socket) {
      if (PQconsumeInput(conn_) == 0) return true;  // Broken: PQgetResult reports it.
      continue;
    }
    if (pager_->answerKeys() == Pager::Answer::kStop) {
      // The server still sends: the listing stops as at Ctrl-C.
      recordStopEvent(SIGINT);
    }
  }
}

void ListingPager::afterFailure(bool stopped) {
  if (!pager_) return;
  if (stopped) {
    pager_->drop();
  } else {
    pager_->showAll();
  }
}

bool ListingPager::finish() {
  if (!pager_) return false;
  bool stopped = false;
  while (pager_->paused()) {
    pager_->answerEvents();
    int ready = -1;
    const WaitResult result = waitForEither(-1, pager_->keyDescriptor(), kNoDeadline, ready);
    if (result == WaitResult::kWoken) {
      const StopEvents events = takeStopEvents();
      if (events.end_signal != 0) requestEnd(events.end_signal);
      if (events.any()) {
        stopped = true;
        break;
      }
      pager_->answerEvents();
      continue;
    }
    if (result == WaitResult::kReady && pager_->answerKeys() == Pager::Answer::kStop) {
      stopped = true;
      break;
    }
  }
  if (stopped) pager_->drop();
  const int error = pager_->takeUnreportedError();
  pager_.reset();
  if (error != 0) writeFailure(console_, "Writing the listing", std::strerror(error));
  return stopped;
}
