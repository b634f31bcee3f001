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

// Closes the connection. When a transaction was open on it (or had failed), one line on
// the error stream says that it was rolled back. Every way the program closes a
// connection goes through here.
void closeSession(const Console& console, DbConnection& connection);

#endif  // PGMENU_MENU_CONNECT_DIALOGUE_H_
