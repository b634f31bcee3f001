#ifndef PGMENU_SESSION_STATEMENT_OPERATION_H_
#define PGMENU_SESSION_STATEMENT_OPERATION_H_

#include <string>

#include "session/session.h"

// The reasons a statement operation gives where libpq has none, which the menu words.
struct StatementTexts {
  const char* rolled_back;        // A COMMIT (or END) of a failed transaction.
  const char* copy_from_console;  // A COPY FROM STDIN, ended at once with no rows.
  const char* copy_to_console;    // A COPY TO STDOUT, its data dropped.
};

// What the server did with one statement.
struct StatementReport {
  bool succeeded = false;
  // Why it failed, with its line end: libpq's text, or one of the StatementTexts. Empty
  // where libpq gave none: a query that ran (returned_rows).
  std::string reason;
  // The last result that decided held rows (PGRES_TUPLES_OK).
  bool returned_rows = false;
};

// Sends `sql` as typed, with no transaction around it, on the session's connection, and
// reads every result it gives through the statement's wait (session/statement_wait.h), so
// that a stop meanwhile does what the stop table says. What is reported is what the server
// did: a data-modifying statement with RETURNING succeeded, a query or a COMMIT that the
// server turned into a ROLLBACK failed; as with PQexec the last result decides, except
// that an error stays. Rows, if any come, are received a few at a time and dropped; a COPY
// to or from the console is ended at once, so that the connection is ready for the next
// statement. No result is held afterwards. Before it, the session must be ready to send
// (Session::readyToSend).
StatementReport runStatementOperation(Session& session, const char* sql,
                                      const StatementTexts& texts);

#endif  // PGMENU_SESSION_STATEMENT_OPERATION_H_
