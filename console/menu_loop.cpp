/*
 * Shows the menu, reads a number and runs the matching database operation until exit, end of input
 * or a connect that returns false. One connection and one statement buffer outlive the single
 * rounds. A connect therefore serves the choices made after it.
 */
#include "console/menu_loop.h"

#include "console/console_input.h"
#include "db/cursor_query.h"
#include "db/statement_command.h"

namespace {

constexpr char kMenu[] =
    "\nSelect Operation\n"
    "(1)Connect (2)Query row data (3)Insert Query\n"
    "(4)Update Query (5)Delete Query (6)Alter Query\n"
    "(7)Exit & Close connection\n"
    "Please enter your selection (1 - 7):\t";

}  // namespace

int runMenuLoop(const Console& console, const ConnectionSettings& settings) {
  DbConnection connection;
  StatementBuffer buffer;

  for (;;) {
    writeOut(console, kMenu);
    const Selection selection = readSelection(console);
    if (selection.status == SelectionStatus::kEndOfInput) break;
    if (selection.status == SelectionStatus::kNoNumber) continue;

    // A number that matches no case does nothing, and the menu is shown again.
    switch (static_cast<MenuChoice>(selection.number)) {
      case MenuChoice::kConnect:
        // Only this path returns 0; end of input and kExit both return 1.
        if (!openConnection(console, connection, settings)) return 0;
        break;
      case MenuChoice::kQueryRowData:
        runCursorQuery(console, connection, buffer);
        break;
      case MenuChoice::kInsertQuery:
      case MenuChoice::kUpdateQuery:
      case MenuChoice::kDeleteQuery:
      case MenuChoice::kAlterQuery:
        runStatementCommand(console, connection, buffer, selection.number);
        break;
      case MenuChoice::kExit:
        closeConnection(connection);
        std::fflush(console.out);
        return 1;
    }
  }
  closeConnection(connection);
  std::fflush(console.out);
  return 1;
}
