#ifndef PGMENU_SESSION_SESSION_H_
#define PGMENU_SESSION_SESSION_H_

#include <libpq-fe.h>

#include <optional>
#include <string>

#include "console/console.h"
#include "console/wait.h"
#include "db/cancel.h"
#include "db/connection.h"

struct StatementReport;
struct StatementTexts;

// The session: the one owner of what a stop concerns, and of every exchange with the
// server. It owns the console the program writes to (the writer), the one connection, which
// it opens, routes the notices of and closes, and the cancel in flight, which outlives the
// statement it was sent for: no statement is sent while it is in flight. The operations
// that run on the connection (session/statement_operation.h, session/cursor_listing.h)
// belong to the session's room and reach the handle through it; nothing outside hands
// libpq a call of its own. What a stop means is the stop table's (console/stop_table.h);
// the session and its statements' waits (session/statement_wait.h) do what the table says.
class Session {
 public:
  explicit Session(const Console& standard) : console_(standard) {
    console_.session_encoding = [](const void* connection) {
      return PQclientEncoding(static_cast<const DbConnection*>(connection)->get());
    };
    console_.session_context = &connection_;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The writer: the streams everything of the session is written to. Its session encoding
  // is read from the session's connection, so that the writers follow the encoding the
  // connection is in now.
  Console& console() { return console_; }
  const Console& console() const { return console_; }

  // Opens the connection with `settings` (db/connection.h's openSession), closing any held
  // before without a word; a stop while it connects is answered as the stop table says of
  // kConnecting. Server notices go to the error stream, in order with the output, from the
  // first byte of the handshake on. Once connected, a start-up encoding that the server
  // refused is said as a warning, and a SQL_ASCII database's session is set back to
  // SQL_ASCII. Returns false with `reason` (its line end included) when the connection
  // could not be opened; nothing is held then.
  bool open(const ConnectionSettings& settings, std::string& reason);

  // Asks the server to cancel what runs on the connection, unless a cancel is in flight
  // already. Without a connection there is nothing to cancel.
  void startCancel();

  // True while the cancel sent last has neither reached the server nor failed.
  bool cancelInFlight() const;

  // What a wait must wait on, beside its own descriptor, for the cancel in flight to go on
  // (libpq 17's pollable cancel): pass it to waitFor, then to advanceCancel. None while no
  // pollable cancel is under way.
  SecondWait cancelWait() const;
  // Moves the cancel in flight on when the wait found its socket ready; reports it if it
  // failed.
  void advanceCancel(const SecondWait& waited);

  // True when a further Ctrl-C may end the program (StopAction::kEndOnceSettled): the
  // cancel has reached the server, or failed, or has tried for kCancelTrySeconds.
  bool cancelSettled() const;

  // Reports a cancel that failed, once, on the error stream.
  void reportCancelFailure();

  // Before an operation sends its first statement: waits for the cancel in flight, if any,
  // through the one wait, in the stop table's kCancelInFlight. After a second a line says
  // that it waits. Returns false when nothing may be sent: the person gave up waiting
  // (Ctrl-C), or an ending signal came (endSignal; the loop then ends the program).
  bool readyToSend();

  // Ends the program by `signal_number` (endByStopSignal) before the server confirmed the
  // end of the statement, saying so first on the error stream.
  [[noreturn]] void endBeforeConfirmed(int signal_number);

  // Closes the connection, without waiting for a cancel in flight (a cancel is bound to
  // its backend, and cannot reach a new connection). When a transaction was open on it (or
  // had failed), one line on the error stream says that it was rolled back. Every way the
  // program closes a connection goes through here.
  void close();

  // Closes the connection in the middle of a statement of a transaction the person opened,
  // and says that the transaction was rolled back.
  void closeInsideTransaction();

  // When the program is to end (endSignal), closes the connection and ends the program by
  // that signal. The menu loop asks after every read and every operation.
  void endIfAsked();

 private:
  // The session's own room reaches the handle: the operations run on it.
  friend class StatementWait;
  friend class CursorListing;
  friend class ListingPager;
  friend StatementReport runStatementOperation(Session& session, const char* sql,
                                               const StatementTexts& texts);

  // The handle, or null when no connection is held.
  PGconn* conn() const { return connection_.get(); }
  // Where the connection's notices go while no operation takes them: the error stream.
  NoticeSink notices();

  Console console_;
  DbConnection connection_;
  std::optional<CancelRequest> cancel_;
  Deadline cancel_started_{};
  bool cancel_failure_reported_ = false;
};

// The settings the session opens its connection with: the environment's
// (settingsFromEnvironment), the start-up asking for `terminal_encoding` (PostgreSQL's
// name) where one is given and the settings choose none (startupClientEncoding). Null: the
// settings' own encoding, or the database's.
ConnectionSettings sessionSettings(const char* terminal_encoding);

#endif  // PGMENU_SESSION_SESSION_H_
