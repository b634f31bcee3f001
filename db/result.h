#ifndef PGMENU_DB_RESULT_H_
#define PGMENU_DB_RESULT_H_

#include <libpq-fe.h>

#include "db/owners.h"

// True when `result` exists and has `wanted` as its status.
inline bool hasStatus(const PgResult& result, ExecStatusType wanted) {
  return result && PQresultStatus(result.get()) == wanted;
}

#endif  // PGMENU_DB_RESULT_H_
