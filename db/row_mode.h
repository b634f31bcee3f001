#ifndef PGMENU_DB_ROW_MODE_H_
#define PGMENU_DB_ROW_MODE_H_

#include <libpq-fe.h>

// How the rows of a statement are received. Both ways keep memory flat, whatever the
// number of rows: libpq holds one result of a few rows at a time.
enum class RowMode {
  kSingleRows,  // One result per row (PQsetSingleRowMode): every libpq.
  kChunks,      // Results of up to kChunkRows rows (PQsetChunkedRowsMode): libpq 17 and newer.
};

// Rows per result in chunked mode. Chunks take markedly fewer client instructions than
// single rows (scripts/bench measures how many); a chunk holds that many rows in memory at
// once.
constexpr int kChunkRows = 16;

// libpq 17's PGRES_TUPLES_CHUNK, "chunk of tuples from larger resultset", which headers
// older than 17 do not know.
constexpr int kTuplesChunk = 12;

// The mode the libpq loaded at run time offers, decided once, on the first call.
RowMode rowMode();

// Puts the statement just sent with PQsendQuery into rowMode()'s mode. Returns false when
// libpq refused; the rows then arrive all in one result.
bool selectRowMode(PGconn* conn);

// True for a result that carries some of a statement's rows, more results to follow:
// PGRES_SINGLE_TUPLE, or libpq 17's PGRES_TUPLES_CHUNK.
inline bool carriesSomeRows(ExecStatusType status) {
  return status == PGRES_SINGLE_TUPLE || static_cast<int>(status) == kTuplesChunk;
}

#endif  // PGMENU_DB_ROW_MODE_H_
