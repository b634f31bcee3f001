#include "menu/menu_loop.h"

#include <libpq-fe.h>

#include <cstdio>

#include "console/console_input.h"
#include "console/stop_signals.h"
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

constexpr char kSelectionSpansLines[] = "selection spans several lines; nothing was run\n";

// Texts from the server arrive in the session's client encoding, which any statement may
// change; the error stream shows them by that encoding's controls.
void followClientEncoding(Console& console, const DbConnection& connection) {
  console.session_encoding = connection.get() != nullptr ? PQclientEncoding(connection.get()) : -1;
}

// A SIGTERM or SIGHUP that came while a statement ran or a reader waited ends the program
// now that the statement has ended or the read has returned: the connection is closed
// first.
void endIfAskedToStop(const Console& console, DbConnection& connection) {
  const int signal_number = takeStopRequest();
  if (signal_number == 0) return;
  closeSession(console, connection);
  endByStopSignal(signal_number);
}

}  // namespace

int runMenuLoop(const Console& standard, const ConnectionSettings& settings) {
  // The session's console outlives the connection, whose notices it writes.
  Console console = standard;
  DbConnection connection;
  StatementBuffer buffer;
  const StopHandlers stop_handlers;

  for (;;) {
    followClientEncoding(console, connection);
    const Selection selection = readSelection(console, kMenu);
    endIfAskedToStop(console, connection);
    if (selection.status == SelectionStatus::kEndOfInput) break;
    if (selection.status == SelectionStatus::kSpansLines) {
      writeMessage(console, kSelectionSpansLines);
      continue;
    }
    if (selection.status != SelectionStatus::kNumber) continue;

    const auto choice = static_cast<MenuChoice>(selection.number);
    if (choice == MenuChoice::kConnect) {
      // The texts of the handshake are in no encoding known yet.
      console.session_encoding = -1;
      if (!runConnectDialogue(console, connection, settings)) return 0;
      // The session's switch to the terminal's encoding runs as a statement.
      endIfAskedToStop(console, connection);
    } else if (choice == MenuChoice::kQueryRowData) {
      runCursorQuery(console, connection, buffer, settings);
      endIfAskedToStop(console, connection);
    } else if (isStatementCommand(choice)) {
      runStatementCommand(console, connection, buffer, choice);
      endIfAskedToStop(console, connection);
    } else if (choice == MenuChoice::kExit) {
      break;
    }
  }
  closeSession(console, connection);
  flushOut(console);
  return 1;
}
