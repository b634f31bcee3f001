#ifndef PGMENU_SESSION_STATEMENT_WAIT_H_
#define PGMENU_SESSION_STATEMENT_WAIT_H_

#include <libpq-fe.h>

#include "console/stop_events.h"
#include "console/stop_table.h"
#include "console/wait.h"
#include "db/owners.h"
#include "session/session.h"

// Runs one operation's statements on the session's connection through the one wait
// (console/wait.h), and does what the stop table (console/stop_table.h) says of each stop
// that comes meanwhile, in the operation's phase: kStatement; for a listing, kListing (or
// kListingInTransaction) once its rows come, kSkipping while its rest is read unshown and
// kPaused while its pager waits at a page; kCancelling once a Ctrl-C has sent the cancel;
// kEnding once an ending signal has come. Whenever the program ends here, before the
// server confirmed the end of the statement, the error stream says so first. A statement
// sent here waits first for the session's cancel in flight.
class StatementWait {
 public:
  explicit StatementWait(Session& session) : session_(session), conn_(session.conn()) {}
  StatementWait(const StatementWait&) = delete;
  StatementWait& operator=(const StatementWait&) = delete;

  // As PQexec: sends `sql`, waits for all its results and returns the last (null when
  // libpq could not send it; `sent`, when given, says whether it could).
  PgResult execute(const char* sql, bool* sent = nullptr);

  // Sends `sql` (PQsendQuery); false when libpq refused it.
  bool send(const char* sql);

  // Waits until libpq holds the next result of what was sent, so that PQgetResult does not
  // block, or the connection broke.
  void awaitResult();

  // Sends what libpq still holds for the server (the connection is non-blocking), waiting
  // for the socket through the one wait and taking in what the server sends meanwhile.
  // False when libpq could not send it.
  bool flush();

  // Sends what is still to go, then waits until the server has sent more and takes it in
  // (PQconsumeInput), as a copy's data is read. False when the connection broke; libpq's
  // next result or copy read then reports it without waiting.
  bool awaitInput();

  // As awaitInput, but waits no later than `deadline`: false once it has passed with
  // nothing more come. A connection that broke gives true; libpq's next result reports it.
  bool awaitInputBy(Deadline deadline);

  // As awaitResult for a listing's rows, but false as soon as a stop has stopped the
  // listing, or gave it up (givenUp): libpq may then hold no result yet, and the listing
  // acts on the stop.
  bool awaitRows() { return PQisBusy(conn_) == 0 || awaitRowsWhileBusy(); }

  // True once a further Ctrl-C gave the listing up while its rest was skipped
  // (StopAction::kCloseOnceSettled): the connection is to be closed.
  bool givenUp() const { return given_up_; }

  // The phase the operation is in, for the stop table, as the operation moves on. The
  // listing's pager (session/listing_pager.h) sets kPaused only for its wait at a page while
  // rows still come, and puts the listing's phase back after it; once the server's part is
  // over, the pager answers its stops in kPaused itself, not through this wait. Once a
  // Ctrl-C has sent a cancel or an ending signal has come, the wait keeps its own phase
  // (kCancelling, kEnding), whatever is set here, but for kSkipping, which follows a
  // listing's cancel.
  void setPhase(StopPhase phase);
  StopPhase phase() const { return phase_; }

  // True once a stop has been taken, without taking one.
  bool stopTaken() const { return stopped_; }

  // True once a stop that stops the operation has come. Cheap: asked once per block of
  // rows, it takes (and answers) a stop only when one has come. Once the bound of an
  // ending signal has passed, the program ends here, as it does in the wait.
  bool stopped() {
    if (stopEventPending()) answerStops();
    // Rows that keep coming never let the wait wait, where its bound is looked at.
    if (end_by_ != kNoDeadline && Clock::now() >= end_by_) handle(WaitResult::kDeadline);
    return stopped_;
  }

 private:
  bool awaitRowsWhileBusy();
  void awaitCancel();
  void answerStops();
  void handle(WaitResult waited);

  Session& session_;
  PGconn* conn_;  // The session's connection, which no statement of the operation changes.
  StopPhase phase_ = StopPhase::kStatement;
  bool stopped_ = false;
  bool given_up_ = false;
  Deadline end_by_ = kNoDeadline;
};

#endif  // PGMENU_SESSION_STATEMENT_WAIT_H_
