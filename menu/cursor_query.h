#ifndef PGMENU_MENU_CURSOR_QUERY_H_
#define PGMENU_MENU_CURSOR_QUERY_H_

#include "console/console_input.h"
#include "session/session.h"

// "DECLARE myportal CURSOR FOR ": the query is read into the statement buffer behind it.
constexpr char kCursorPrefix[] = "DECLARE myportal CURSOR FOR ";
constexpr std::size_t kCursorPrefixLength = sizeof(kCursorPrefix) - 1;

// Reads a query and lists its rows through the cursor "myportal" (session/cursor_listing.h):
// inside a transaction of its own, BEGIN, the declaration, FETCH ALL and CLOSE, then END
// once every row has been read; inside a transaction the person opened, neither BEGIN nor
// END. Column names, an empty line and one line per row go to the output stream, each
// value left-aligned in 15 terminal columns; every failure and every stop is said on the
// error stream. Afterwards the buffer holds the declaration and no result is held. Nothing
// is sent while the session's cancel is in flight (Session::readyToSend).
//
// Where a stop made the listing close the connection before the fetch's end, so that
// nothing of its transaction commits, the connection is opened again with `settings`,
// unless the program is to end.
void runCursorQuery(Session& session, StatementBuffer& buffer, const ConnectionSettings& settings);

#endif  // PGMENU_MENU_CURSOR_QUERY_H_
