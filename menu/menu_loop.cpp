#include "menu/menu_loop.h"

#include <libpq-fe.h>

#include <cstdio>

#include "console/console_input.h"
#include "console/stop_signals.h"
#include "menu/connect_dialogue.h"
#include "menu/cursor_query.h"
#include "menu/menu_choice.h"
#include "menu/statement_command.h"
#include "session/session.h"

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
void followClientEncoding(Session& session) {
  session.console().session_encoding =
      session.conn() != nullptr ? PQclientEncoding(session.conn()) : -1;
}

}  // namespace

int runMenuLoop(const Console& standard, const ConnectionSettings& settings) {
  // The session's console outlives the connection, whose notices it writes. An ending
  // signal that came while a statement ran or a reader waited ends the program once the
  // statement has ended or the read has returned (endIfAsked): the connection is closed
  // first.
  Session session(standard);
  const Console& console = session.console();
  StatementBuffer buffer;
  const StopHandlers stop_handlers;

  for (;;) {
    followClientEncoding(session);
    const Selection selection = readSelection(console, kMenu);
    session.endIfAsked();
    if (selection.status == SelectionStatus::kEndOfInput) break;
    if (selection.status == SelectionStatus::kSpansLines) {
      writeMessage(console, kSelectionSpansLines);
      continue;
    }
    if (selection.status != SelectionStatus::kNumber) continue;

    const auto choice = static_cast<MenuChoice>(selection.number);
    if (choice == MenuChoice::kConnect) {
      // The texts of the handshake are in no encoding known yet.
      session.console().session_encoding = -1;
      if (!runConnectDialogue(session, settings)) return 0;
      // The session's switch to the terminal's encoding runs as a statement.
      session.endIfAsked();
    } else if (choice == MenuChoice::kQueryRowData) {
      runCursorQuery(session, buffer, settings);
      session.endIfAsked();
    } else if (isStatementCommand(choice)) {
      runStatementCommand(session, buffer, choice);
      session.endIfAsked();
    } else if (choice == MenuChoice::kExit) {
      break;
    }
  }
  session.close();
  flushOut(console);
  return 1;
}
