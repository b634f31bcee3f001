#ifndef PGMENU_DB_PIPELINE_H_
#define PGMENU_DB_PIPELINE_H_

#include <libpq-fe.h>

#include <functional>
#include <string>

#include "db/owners.h"

// Statements sent together in libpq's pipeline mode (libpq 14 and newer), so that they
// cost one round trip, and their results read back one at a time, in order. Each
// statement gives its results and then a null; a statement the server skipped because one
// before it failed gives PGRES_PIPELINE_ABORTED. The server runs the statements as the
// extended protocol does: each text must hold exactly one statement.

// Waits until libpq holds the connection's next result without blocking (PQisBusy is
// false), or the connection broke; the reads below call it before each PQgetResult. An
// empty one leaves the waiting to PQgetResult itself.
using ResultWait = std::function<void()>;

// Enters pipeline mode, queues each of the `count` texts of `statements` (with no
// parameters), then a sync point, and sends them all. Returns how many were queued. When
// that is fewer than `count`, `reason` holds libpq's text for the one refused; those
// queued before it are sent all the same, and when none was, the connection is already out
// of pipeline mode again. When libpq refuses the sync point, nothing was sent and no
// result will come: it returns -1 with `reason`, and the connection is to be closed.
int sendPipeline(PGconn* conn, const char* const* statements, int count, std::string& reason);

// True for a status that no statement of a listing's pipeline gives: a COPY, or a sync
// point where a statement's result was awaited. Nothing after it can be matched to the
// statements sent, so the connection is to be closed.
bool unfitForPipeline(ExecStatusType status);

// Why `result` (which may be null) failed: its own error text, else libpq's text for the
// connection, else one of the program's own that names what came. Never empty; it ends
// with a line end.
std::string failureReason(PGconn* conn, const PGresult* result);

// The pipeline's next result, or null where a statement's results end.
PgResult nextResult(PGconn* conn, const ResultWait& wait);

// Reads the rest of the current statement's results, up to the null that ends them.
// Returns false, with `reason`, when an answer unfit for the pipeline came.
bool skipToEndOfStatement(PGconn* conn, const ResultWait& wait, std::string& reason);

// Reads and releases whatever is left of the pipeline, up to its sync point, and leaves
// pipeline mode; on a connection that broke it stops where nothing more can come. Returns
// false, with `reason`, when an answer unfit for the pipeline came, or libpq refused to
// leave pipeline mode: the connection is then to be closed.
bool finishPipeline(PGconn* conn, const ResultWait& wait, std::string& reason);

#endif  // PGMENU_DB_PIPELINE_H_
