#ifndef PGMENU_MENU_CONNECT_DIALOGUE_H_
#define PGMENU_MENU_CONNECT_DIALOGUE_H_

#include "session/session.h"

// Choice 1: opens the connection, closing any held before. Prints "Connection successful"
// and returns true when the connection is usable; server notices then go to the error
// stream. Otherwise reports the reason, runs the "Press enter to exit." dialogue and
// returns false: the program must then end.
bool runConnectDialogue(Session& session, const ConnectionSettings& settings);

// Opens the connection again with the same settings, through the same steps as choice 1
// (the client encoding included), after the program closed it to stop the server. Says
// nothing when it works; otherwise reports the reason and returns false: the person is
// then unconnected, and the program goes on.
bool reopenConnection(Session& session, const ConnectionSettings& settings);

#endif  // PGMENU_MENU_CONNECT_DIALOGUE_H_
