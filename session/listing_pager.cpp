#include "session/listing_pager.h"

#include <cstring>

#include "console/pager_terminal.h"
#include "console/stop_dispatch.h"
#include "console/stop_events.h"
#include "console/wait.h"
#include "display/error_stream.h"

ListingPager::ListingPager(Session& session, StatementWait& wait)
    : console_(session.console()), conn_(session.conn()), wait_(wait) {
  if (conn_ == nullptr || !pagingWanted(console_)) return;
  pager_.emplace(console_.in, console_.out, PQclientEncoding(conn_), console_.terminal_encoding,
                 pauseLook());
}

ListingPager::~ListingPager() {
  if (failure_kept_) writeKeptFailure();
}

void ListingPager::attach(OutputBuffer& out) {
  if (pager_) out.divert(&Pager::take, &*pager_);
}

bool ListingPager::awaitRowsAtPause() {
  const StopPhase listing = wait_.phase();
  wait_.setPhase(StopPhase::kPaused);
  const AtPause outcome = waitAtPause();
  wait_.setPhase(listing);
  switch (outcome) {
    case AtPause::kGoOn:
      return wait_.awaitRows();
    case AtPause::kRows:
      return true;
    case AtPause::kStop:
      break;
  }
  return false;
}

ListingPager::AtPause ListingPager::waitAtPause() {
  for (;;) {
    if (!pager_->paused()) return AtPause::kGoOn;
    // A stop that the table's kPaused row says stops the listing.
    if (wait_.stopped()) return AtPause::kStop;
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
    if (result == WaitResult::kDeadline) return AtPause::kRows;
    if (result == WaitResult::kWoken) {
      pager_->answerEvents();  // A stop request is taken above, by the statement's wait.
      continue;
    }
    if (ready == socket) {
      if (PQconsumeInput(conn_) == 0) return AtPause::kRows;  // Broken: PQgetResult reports it.
      continue;
    }
    // q: the listing stops as it does at a stop while its rows stream.
    if (pager_->answerKeys() == Pager::Answer::kStop) return AtPause::kStop;
  }
}

bool ListingPager::afterFailure(bool stopped, bool closing, const char* what,
                                const std::string& reason) {
  if (!pager_) return false;
  if (stopped || !pager_->paging()) {
    pager_->drop();
    return false;
  }
  failure_kept_ = true;
  failure_what_ = what;
  failure_reason_ = reason;
  pager_->noteFetchEnded();
  // Nothing more goes to the server: the rows are paged now.
  if (closing || PQstatus(conn_) == CONNECTION_BAD) finish();
  return true;
}

void ListingPager::writeKeptFailure() {
  failure_kept_ = false;
  writeFailure(console_, failure_what_, failure_reason_.c_str());
}

bool ListingPager::finish() {
  if (!pager_) return false;
  pager_->noteFetchEnded();
  bool stopped = false;
  while (pager_->paused()) {
    pager_->answerEvents();
    int ready = -1;
    const WaitResult result = waitForEither(-1, pager_->keyDescriptor(), kNoDeadline, ready);
    if (result == WaitResult::kWoken) {
      // The server has finished, so nothing is cancelled: a stop ends the paging, and
      // what ends the program ends it after.
      StopPhase phase = StopPhase::kPaused;
      if (answerStops(phase, console_.in_is_terminal) == StopHandBack::kStop) {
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
  if (failure_kept_) {
    writeKeptFailure();
    return false;
  }
  return stopped;
}
