#include "db/pipeline.h"

int sendPipeline(PGconn* conn, const char* const* statements, int count, std::string& reason) {
  if (PQenterPipelineMode(conn) == 0) {
    reason = PQerrorMessage(conn);
    return 0;
  }
  int queued = 0;
  while (queued < count && PQsendQueryParams(conn, statements[queued], 0, nullptr, nullptr, nullptr,
                                             nullptr, 0) == 1) {
    ++queued;
  }
  if (queued < count) reason = PQerrorMessage(conn);
  if (queued == 0) {
    PQexitPipelineMode(conn);
    return 0;
  }
  // The sync point ends the pipeline and sends it. Should libpq fail to send it, the
  // statements' results say so: each one then fails with libpq's text.
  PQpipelineSync(conn);
  return queued;
}

PgResult nextResult(PGconn* conn, const ResultWait& wait) {
  if (wait) wait();
  return PgResult(PQgetResult(conn));
}

void skipToEndOfStatement(PGconn* conn, const ResultWait& wait) {
  while (nextResult(conn, wait)) {
  }
}

void finishPipeline(PGconn* conn, const ResultWait& wait) {
  bool after_null = false;
  for (;;) {
    const PgResult result = nextResult(conn, wait);
    if (result) {
      if (PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) break;
      after_null = false;
      continue;
    }
    // Two nulls in a row: libpq has nothing more to give.
    if (after_null || PQstatus(conn) == CONNECTION_BAD) break;
    after_null = true;
  }
  PQexitPipelineMode(conn);
}
