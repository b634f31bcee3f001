#ifndef PGMENU_MENU_MENU_LOOP_H_
#define PGMENU_MENU_MENU_LOOP_H_

#include "console/console.h"
#include "session/session.h"

// Shows the menu and runs the chosen operation, pass after pass, until the person chooses
// "Exit & Close connection" or input ends (status 1), or a connection attempt fails
// (status 0). Returns the process exit status. The loop owns the connection and the
// statement buffer for the whole run (the connection within its session,
// session/session.h). Each stop is answered as the stop table (console/stop_table.h)
// says: it cancels a running statement, drops a line being typed, or ends the program by
// the signal.
int runMenuLoop(const Console& standard, const ConnectionSettings& settings);

#endif  // PGMENU_MENU_MENU_LOOP_H_
