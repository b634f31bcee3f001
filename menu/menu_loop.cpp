#include "menu/menu_loop.h"

#include "console/console_input.h"
#include "menu/connect_dialogue.h"
#include "menu/cursor_query.h"
#include "menu/menu_choice.h"
#include "menu/statement_command.h"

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
    const Selection selection = readSelection(console, kMenu);
    if (selection.status == SelectionStatus::kEndOfInput) break;
    if (selection.status != SelectionStatus::kNumber) continue;

    const auto choice = static_cast<MenuChoice>(selection.number);
    if (choice == MenuChoice::kConnect) {
      if (!runConnectDialogue(console, connection, settings)) return 0;
    } else if (choice == MenuChoice::kQueryRowData) {
      runCursorQuery(console, connection, buffer);
    } else if (isStatementCommand(choice)) {
      runStatementCommand(console, connection, buffer, choice);
    } else if (choice == MenuChoice::kExit) {
      break;
    }
  }
  closeConnection(connection);
  std::fflush(console.out);
  return 1;
}
