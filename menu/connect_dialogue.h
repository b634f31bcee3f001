#ifndef PGMENU_MENU_CONNECT_DIALOGUE_H_
#define PGMENU_MENU_CONNECT_DIALOGUE_H_

#include "db/connection.h"
#include "session/session.h"

// Choice 1: opens the connection, closing any held before. Prints "Connection successful"
// and returns true when the connection is usable; server notices then go to the error
// stream. Otherwise reports the reason, runs the "Press enter to exit." dialogue and
// returns false: the program must then end.
bool runConnectDialogue(Session& session, const ConnectionSettings& settings);

#endif  // PGMENU_MENU_CONNECT_DIALOGUE_H_
