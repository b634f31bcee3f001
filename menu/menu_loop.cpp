#include "menu/menu_loop.h"

#include <cstdio>

#include "console/console_input.h"
#include "console/line_editor.h"
#include "console/stop_signals.h"
#include "menu/connect_dialogue.h"
#include "menu/cursor_query.h"
#include "menu/menu_choice.h"
#include "menu/statement_command.h"
#include "menu/statement_prompt.h"
#include "session/session.h"

namespace {

constexpr char kMenu[] =
    "\nSelect Operation\n"
    "(1)Connect (2)Query row data (3)Insert Query\n"
    "(4)Update Query (5)Delete Query (6)Alter Query\n"
    "(7)Exit & Close connection\n"
    "Please enter your selection (1 - 7):\t";

constexpr char kSelectionSpansLines[] = "selection spans several lines; nothing was run\n";

// The room of the statement that may follow `number` on the menu's line: what the buffer
// holds behind the prefix of that choice's reader.
std::size_t roomBehindChoice(int number) {
  const auto choice = static_cast<MenuChoice>(number);
  if (choice == MenuChoice::kQueryRowData) return kStatementBufferSize - 1 - kCursorPrefixLength;
  if (isStatementCommand(choice)) return kStatementBufferSize - 1;
  return LineRoom::kUnlimited;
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
    const Selection selection = readSelection(console, kMenu, roomBehindChoice);
    session.endIfAsked();
    if (selection.status == SelectionStatus::kEndOfInput) break;
    if (selection.status == SelectionStatus::kSpansLines) {
      writeMessage(console, kSelectionSpansLines);
      continue;
    }
    if (selection.status == SelectionStatus::kHoldsEscape) {
      writeMessage(console, kLineHoldsEscape);
      continue;
    }
    if (selection.status == SelectionStatus::kUndecodable) {
      writeMessage(console, unreadableByteReason(console, selection.number).c_str());
      continue;
    }
    if (selection.status != SelectionStatus::kNumber) continue;

    const auto choice = static_cast<MenuChoice>(selection.number);
    if (choice == MenuChoice::kConnect) {
      if (!runConnectDialogue(session, settings)) return 0;
      // A SQL_ASCII database's session is switched back to SQL_ASCII by a statement.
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
