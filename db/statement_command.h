#ifndef PGMENU_DB_STATEMENT_COMMAND_H_
#define PGMENU_DB_STATEMENT_COMMAND_H_

#include "console/console.h"
#include "console/console_input.h"
#include "db/connection.h"

// The texts of one single-statement command. The choice only selects what is printed;
// any statement may be typed at any of the four prompts.
struct StatementCommand {
  int choice;
  const char* prompt;
  const char* success;
  const char* failure;  // Printed as "<failure> failed: <reason>".
};

// The command for menu choice 3 to 6, or null for any other number.
const StatementCommand* findStatementCommand(int choice);

// Reads one statement and sends it as typed, with no transaction around it; reports
// success on the output stream or the reason on the error stream. What is reported is
// what the server did: a data-modifying statement with RETURNING succeeded, a query or a
// COMMIT that the server turned into a ROLLBACK failed. Rows, if any come, are received a
// few at a time and dropped; a COPY to or from the console is ended at once, so that the
// connection is ready for the next statement. Afterwards the buffer holds the statement
// and no result is held. `choice` must be 3 to 6.
void runStatementCommand(const Console& console, DbConnection& connection, StatementBuffer& buffer,
                         int choice);

#endif  // PGMENU_DB_STATEMENT_COMMAND_H_
