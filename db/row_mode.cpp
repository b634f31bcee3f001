#include "db/row_mode.h"

#include "db/libpq_symbols.h"

namespace {

// From libpq 17's libpq-fe.h:
//   extern int PQsetChunkedRowsMode(PGconn *conn, int chunkSize);
// and its ExecStatusType, where PGRES_TUPLES_CHUNK follows PGRES_PIPELINE_ABORTED (11) as
// "chunk of tuples from larger resultset". Headers older than 17 know neither.
using SetChunkedRowsMode = int (*)(PGconn*, int);
#ifdef LIBPQ_HAS_CHUNK_MODE
static_assert(PGRES_TUPLES_CHUNK == kTuplesChunk, "libpq 17's value of PGRES_TUPLES_CHUNK");
#endif

SetChunkedRowsMode chunkedRowsFunction() {
  // The cast from an object pointer to a function pointer is how dlsym and GetProcAddress
  // hand out functions.
  static const auto function =
      reinterpret_cast<SetChunkedRowsMode>(findLibpqFunction("PQsetChunkedRowsMode"));
  return function;
}

}  // namespace

RowMode rowMode() {
  return chunkedRowsFunction() != nullptr ? RowMode::kChunks : RowMode::kSingleRows;
}

bool selectRowMode(PGconn* conn) {
  if (const SetChunkedRowsMode set_chunked = chunkedRowsFunction()) {
    return set_chunked(conn, kChunkRows) == 1;
  }
  return PQsetSingleRowMode(conn) == 1;
}
