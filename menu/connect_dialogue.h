#ifndef PGMENU_MENU_CONNECT_DIALOGUE_H_
#define PGMENU_MENU_CONNECT_DIALOGUE_H_

#include "console/console.h"
#include "db/connection.h"

// Choice 1: opens the connection, closing any held before. Prints "Connection successful"
// and returns true when the connection is usable; server notices then go to the error
// stream. Otherwise reports the reason, runs the "Press enter to exit." dialogue and
// returns false: the program must then end.
bool runConnectDialogue(const Console& console, DbConnection& connection,
                        const ConnectionSettings& settings);

// Opens the connection again with the same settings, through the same steps as choice 1
// (the client encoding included), after the program closed it to stop the server. Says
// nothing when it works; otherwise reports the reason and returns false: the person is
// then unconnected, and the program goes on.
bool reopenConnection(const Console& console, DbConnection& connection,
                      const ConnectionSettings& settings);

// Where the session's notices go (the error stream, in order with the output), for an
// operation that takes them for a while to put them back.
NoticeSink sessionNotices(const Console& console);

// Closes the connection in the middle of a statement of a transaction the person opened,
// and says that the transaction was rolled back.
void closeInsideTransaction(const Console& console, DbConnection& connection);

// Closes the connection. When a transaction was open on it (or had failed), one line on
// the error stream says that it was rolled back. Every way the program closes a
// connection goes through here.
void closeSession(const Console& console, DbConnection& connection);

#endif  // PGMENU_MENU_CONNECT_DIALOGUE_H_
