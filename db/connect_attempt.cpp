#include "db/connect_attempt.h"

#include <libpq-fe.h>

namespace {

// Hands a notice received during the connect to the connection's notice sink in the usual
// form, whatever the error verbosity of the connect.
void startupNotice(void* arg, const PGresult* notice) {
  const auto* sink = static_cast<const NoticeSink*>(arg);
  char* text = PQresultVerboseErrorMessage(notice, PQERRORS_DEFAULT, PQSHOW_CONTEXT_ERRORS);
  if (text == nullptr) return;
  sink->processor(sink->arg, text);
  PQfreemem(text);
}

}  // namespace

Attempt attemptConnect(const std::string& conninfo, const NoticeSink& notices,
                       const ConnectWait& wait, std::chrono::steady_clock::time_point deadline,
                       bool verbose, PgConn& conn, AttemptProgress& progress) {
  conn.reset(PQconnectStart(conninfo.c_str()));
  progress = AttemptProgress{};
  if (!conn) return Attempt::kFailed;
  // Set before the handshake runs, so that a notice sent during it (a warning after the
  // authentication) takes the same way as every later one.
  PQsetNoticeProcessor(conn.get(), notices.processor, notices.arg);
  // libpq's own receiver, which takes no argument of its own and hands the notice's text,
  // in the connection's verbosity, to the processor.
  PQnoticeReceiver usual_receiver = nullptr;
  if (verbose) {
    PQsetErrorVerbosity(conn.get(), PQERRORS_VERBOSE);
    usual_receiver =
        PQsetNoticeReceiver(conn.get(), startupNotice, const_cast<NoticeSink*>(&notices));
  }
  progress.failed_at_start = PQstatus(conn.get()) == CONNECTION_BAD;
  // Before the first poll the socket counts as ready for writing.
  PostgresPollingStatusType polled =
      progress.failed_at_start ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  ConnStatusType reached = CONNECTION_STARTED;
  while (polled == PGRES_POLLING_READING || polled == PGRES_POLLING_WRITING) {
    if (!wait(PQsocket(conn.get()), polled == PGRES_POLLING_WRITING, deadline)) {
      return Attempt::kTimedOut;
    }
    reached = PQstatus(conn.get());
    polled = PQconnectPoll(conn.get());
  }
  // Until the server's first answer libpq is connecting (STARTED), about to send (MADE)
  // or about to connect to the next address of the entry (NEEDED).
  progress.answered = !progress.failed_at_start && reached != CONNECTION_STARTED &&
                      reached != CONNECTION_MADE && reached != CONNECTION_NEEDED;
  if (PQstatus(conn.get()) != CONNECTION_OK) return Attempt::kFailed;
  if (verbose) {
    PQsetErrorVerbosity(conn.get(), PQERRORS_DEFAULT);
    PQsetNoticeReceiver(conn.get(), usual_receiver, nullptr);
  }
  // Non-blocking: libpq queues what it cannot send at once, and the program sends it
  // through its own wait (PQflush), where a stop is heard; closing sends the terminate
  // without waiting on a full socket.
  return PQsetnonblocking(conn.get(), 1) == 0 ? Attempt::kConnected : Attempt::kFailed;
}

std::string failureOf(const PgConn& conn) {
  return conn ? PQerrorMessage(conn.get()) : "out of memory\n";
}
