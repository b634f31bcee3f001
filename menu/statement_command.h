#ifndef PGMENU_MENU_STATEMENT_COMMAND_H_
#define PGMENU_MENU_STATEMENT_COMMAND_H_

#include "console/console_input.h"
#include "menu/menu_choice.h"
#include "session/session.h"

// The texts of one single-statement command. The choice only selects what is printed;
// any statement may be typed at any of the four prompts.
struct StatementCommand {
  MenuChoice choice;
  const char* prompt;
  const char* success;
  const char* failure;  // Printed as "<failure> failed: <reason>".
};

// True for the choices that run a single-statement command (3 to 6).
bool isStatementCommand(MenuChoice choice);

// Reads one statement and sends it as typed, with no transaction around it; reports
// success on the output stream or the reason on the error stream. What is reported is
// what the server did: a data-modifying statement with RETURNING succeeded, a query or a
// COMMIT that the server turned into a ROLLBACK failed. Rows, if any come, are received a
// few at a time and dropped; a COPY to or from the console is ended at once, so that the
// connection is ready for the next statement. Afterwards the buffer holds the statement
// and no result is held. Nothing is sent while the session's cancel is in flight
// (Session::readyToSend). `choice` must be one for which isStatementCommand is true.
void runStatementCommand(Session& session, StatementBuffer& buffer, MenuChoice choice);

#endif  // PGMENU_MENU_STATEMENT_COMMAND_H_
