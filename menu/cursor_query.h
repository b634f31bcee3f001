#ifndef PGMENU_MENU_CURSOR_QUERY_H_
#define PGMENU_MENU_CURSOR_QUERY_H_

#include "console/console_input.h"
#include "session/session.h"

// "DECLARE myportal CURSOR FOR ": the query is read into the statement buffer behind it.
constexpr char kCursorPrefix[] = "DECLARE myportal CURSOR FOR ";
constexpr std::size_t kCursorPrefixLength = sizeof(kCursorPrefix) - 1;
constexpr std::size_t kColumnWidth = 15;

// Reads a query and lists its rows through the cursor "myportal", inside a transaction of
// its own: BEGIN, the declaration, FETCH ALL, CLOSE, END. When a transaction is already
// open on the connection, the listing is part of it: no BEGIN and no END. Column names, an
// empty line and one line per row go to the output stream, each value left-aligned in 15
// terminal columns; every failure is reported on the error stream, a failing END of a
// listing that succeeded included. The rows are read from the server a few at a time (see
// row_mode.h), so a listing of any length needs no more memory than a chunk of rows and
// the output block. Afterwards the buffer holds the declaration and no result is held.
// Nothing is sent while the session's cancel is in flight (Session::readyToSend).
void runCursorQuery(Session& session, StatementBuffer& buffer);

#endif  // PGMENU_MENU_CURSOR_QUERY_H_
