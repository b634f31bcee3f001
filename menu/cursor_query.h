#ifndef PGMENU_MENU_CURSOR_QUERY_H_
#define PGMENU_MENU_CURSOR_QUERY_H_

#include "console/console_input.h"
#include "db/connection.h"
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
//
// A stop while the rows arrive in the listing's own transaction, before the server ended
// the fetch, closes the connection, so that nothing of the listing is committed, and
// (unless the program is to end) opens it again with `settings`. Inside the person's
// transaction, a further Ctrl-C while the rest is skipped closes it, and the person is
// then unconnected; so does an answer from the server that the listing cannot take.
void runCursorQuery(Session& session, StatementBuffer& buffer, const ConnectionSettings& settings);

#endif  // PGMENU_MENU_CURSOR_QUERY_H_
