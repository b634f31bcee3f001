#ifndef PGMENU_DB_CURSOR_QUERY_H_
#define PGMENU_DB_CURSOR_QUERY_H_

#include "console/console.h"
#include "console/console_input.h"
#include "db/connection.h"

// "DECLARE myportal CURSOR FOR ": the query is read into the statement buffer behind it.
constexpr char kCursorPrefix[] = "DECLARE myportal CURSOR FOR ";
constexpr std::size_t kCursorPrefixLength = sizeof(kCursorPrefix) - 1;
constexpr std::size_t kColumnWidth = 15;

// Reads a query and lists its rows through the cursor "myportal", inside a transaction of
// its own: BEGIN, the declaration, FETCH ALL, CLOSE, END. Column names, an empty line and
// one line per row go to the output stream, each value left-aligned in 15 characters;
// every failure is reported on the error stream. The rows are read from the server one at
// a time, so a listing of any length needs no more memory than one row and the output
// block. Afterwards the buffer holds the declaration and no result is held.
void runCursorQuery(const Console& console, DbConnection& connection, StatementBuffer& buffer);

#endif  // PGMENU_DB_CURSOR_QUERY_H_
