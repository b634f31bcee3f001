#ifndef PGMENU_MENU_STATEMENT_WAIT_H_
#define PGMENU_MENU_STATEMENT_WAIT_H_

#include <libpq-fe.h>

#include <optional>

#include "console/console.h"
#include "console/stop_signals.h"
#include "console/wait.h"
#include "db/cancel.h"
#include "db/owners.h"

// Runs one operation's statements on the connection through the one wait (console/wait.h),
// and answers stop requests while it does:
//
// - The first request asks the server to cancel (CancelRequest); requests that come
//   before that request has reached the server are the same stop.
// - Once it has reached the server (or failed), or after kCancelTrySeconds of trying, a
//   further Ctrl-C ends the program at once.
// - SIGTERM and SIGHUP never end it at once: the loop ends the program once the operation
//   is over (stopRequested), or kEndWaitSeconds after the first of them it ends here.
//
// Whenever the program ends here, before the server confirmed the end of the statement,
// the error stream says so first.
class StatementWait {
 public:
  static constexpr int kCancelTrySeconds = 2;
  static constexpr int kEndWaitSeconds = 5;

  // `conn` may be null: the statements then fail with libpq's own text.
  StatementWait(const Console& console, PGconn* conn);
  StatementWait(const StatementWait&) = delete;
  StatementWait& operator=(const StatementWait&) = delete;

  // As PQexec: sends `sql`, waits for all its results and returns the last (null when
  // libpq could not send it).
  PgResult execute(const char* sql);

  // Sends `sql` (PQsendQuery); false when libpq refused it.
  bool send(const char* sql);

  // As PQgetResult, waiting through the one wait: the next result of what was sent, or
  // null when none is left.
  PgResult nextResult();

  // Waits until libpq holds the next result of what was sent, so that PQgetResult does not
  // block, or the connection broke.
  void awaitResult() { waitUntilNotBusy(); }

  // What a stop means while a listing's rows arrive, where that differs from a statement.
  enum class Rows {
    kNone,                // As for any statement.
    kOwnTransaction,      // In the listing's own transaction: a stop sends no cancel and is
                          // left to the listing.
    kPersonsTransaction,  // The first stop cancels, and is left to the listing.
    kSkipping,            // The rest is read unshown: a further Ctrl-C that would end the
                          // program gives the listing up instead (givenUp).
  };
  void setRows(Rows rows) { rows_ = rows; }

  // As awaitResult, but false when a stop came that the listing is to act on (see Rows):
  // libpq may then hold no result yet.
  bool awaitRows() { return waitUntilNotBusy(); }

  // True once a further Ctrl-C gave the listing up while its rest was skipped.
  bool givenUp() const { return given_up_; }

  // True once a stop request has come during the operation. Cheap: asked once per block
  // of rows, it takes (and answers) a request only when one has come.
  bool stopped() {
    if (stopEventPending()) answerStops();
    return stopped_;
  }

 private:
  bool waitUntilNotBusy();
  bool answerStops();
  void reportCancelFailure();
  [[noreturn]] void endBeforeConfirmed(int signal_number);

  const Console& console_;
  PGconn* conn_;
  bool stopped_ = false;
  Deadline first_stop_{};
  std::optional<CancelRequest> cancel_;
  bool cancel_failure_reported_ = false;
  int end_signal_ = 0;
  Deadline end_by_ = kNoDeadline;
  Rows rows_ = Rows::kNone;
  bool given_up_ = false;
};

#endif  // PGMENU_MENU_STATEMENT_WAIT_H_
