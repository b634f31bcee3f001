/*
 * Sends several statements as one libpq pipeline and reads their results back. sendPipeline queues
 * them and adds the sync point; results then come through nextResult, a null ending each
 * statement's. finishPipeline comes last: it drains what is left up to the sync and leaves
 * pipeline mode.
 */
#include "db/pipeline.h"

namespace {

// libpq's text for the connection, or `fallback` where it has none.
std::string connectionText(PGconn* conn, const char* fallback) {
  const char* text = PQerrorMessage(conn);
  return text != nullptr && *text != '\0' ? text : fallback;
}

}  // namespace

// Returns how many statements were queued and sent. If the second of three is refused, the result
// is 1 and `reason` tells of the refusal. 0 means nothing was queued, -1 that the sync failed,
// with pipeline mode still on.
int sendPipeline(PGconn* conn, const char* const* statements, int count, std::string& reason) {
  if (PQenterPipelineMode(conn) == 0) {
    reason = connectionText(conn, "libpq refused pipeline mode\n");
    return 0;
  }
  int queued = 0;
  while (queued < count && PQsendQueryParams(conn, statements[queued], 0, nullptr, nullptr, nullptr,
                                             nullptr, 0) == 1) {
    ++queued;
  }
  if (queued < count) reason = connectionText(conn, "libpq refused the statement\n");
  if (queued == 0) {
    PQexitPipelineMode(conn);
    return 0;
  }
  // The sync point ends the pipeline and sends it; without it nothing was flushed.
  if (PQpipelineSync(conn) == 0) {
    reason = connectionText(conn, "libpq could not send the statements\n");
    return -1;
  }
  return queued;
}

bool unfitForPipeline(ExecStatusType status) {
  return status == PGRES_COPY_OUT || status == PGRES_COPY_IN || status == PGRES_COPY_BOTH ||
         status == PGRES_PIPELINE_SYNC;
}

// The result's own message comes first, then an unfit status, then the connection's text.
std::string failureReason(PGconn* conn, const PGresult* result) {
  if (result != nullptr) {
    const char* text = PQresultErrorMessage(result);
    if (*text != '\0') return text;
    const ExecStatusType status = PQresultStatus(result);
    if (unfitForPipeline(status)) {
      return std::string("the server's answer does not fit the statement sent (") +
             PQresStatus(status) + ")\n";
    }
  }
  return connectionText(
      conn, result == nullptr ? "no result came from the server\n" : "the server gave no reason\n");
}

PgResult nextResult(PGconn* conn, const ResultWait& wait) {
  if (wait) wait();
  return PgResult(PQgetResult(conn));
}

// Error results are passed over like any other; only an unfit one stops the skipping.
bool skipToEndOfStatement(PGconn* conn, const ResultWait& wait, std::string& reason) {
  while (const PgResult result = nextResult(conn, wait)) {
    if (unfitForPipeline(PQresultStatus(result.get()))) {
      reason = failureReason(conn, result.get());
      return false;
    }
  }
  return true;
}

bool finishPipeline(PGconn* conn, const ResultWait& wait, std::string& reason) {
  // A single null only ends a statement, so result, null, result, null, sync is read through to
  // the sync; each result clears the flag.
  bool after_null = false;
  for (;;) {
    const PgResult result = nextResult(conn, wait);
    if (result) {
      const ExecStatusType status = PQresultStatus(result.get());
      // Tested before unfitForPipeline, which counts a sync as unfit too, though here it is the
      // expected end.
      if (status == PGRES_PIPELINE_SYNC) break;
      if (unfitForPipeline(status)) {
        reason = failureReason(conn, result.get());
        return false;
      }
      after_null = false;
      continue;
    }
    // A connection that broke gives nothing more; the statements' results said why.
    if (PQstatus(conn) == CONNECTION_BAD) {
      PQexitPipelineMode(conn);
      return true;
    }
    // Two nulls in a row: libpq has nothing more to give.
    if (after_null) break;
    after_null = true;
  }
  if (PQexitPipelineMode(conn) == 0) {
    reason = connectionText(conn, "libpq could not leave pipeline mode\n");
    return false;
  }
  return true;
}
