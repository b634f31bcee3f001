#include "menu/statement_command.h"

#include <algorithm>
#include <iterator>

#include "display/error_stream.h"
#include "menu/statement_prompt.h"
#include "session/statement_operation.h"

namespace {

constexpr StatementCommand kCommands[] = {
    {MenuChoice::kInsertQuery, "\nEnter the INSERT query: ", "INSERT query successful\n",
     "Insert query"},
    {MenuChoice::kUpdateQuery, "\nEnter the UPDATE query: ", "UPDATE query successful\n",
     "Update query"},
    {MenuChoice::kDeleteQuery, "\nEnter the DELETE query: ", "DELETE query successful\n",
     "Delete query"},
    {MenuChoice::kAlterQuery, "\nEnter the ALTER query: ", "ALTER query successful\n",
     "Alter query"},
};

constexpr StatementTexts kTexts = {
    "the transaction had failed and was rolled back; nothing of it was committed\n",
    "copying from the console is not done at this prompt; no rows were copied\n",
    "copying to the console is not done at this prompt; no rows were shown\n",
};
// At a terminal, the reason given for a statement that returned rows, where libpq has none.
constexpr char kRowsNotShown[] =
    "the statement ran and returned rows, which this choice does not show; what it changed "
    "stands\n";

const StatementCommand& commandFor(MenuChoice choice) {
  return *std::find_if(std::begin(kCommands), std::end(kCommands),
                       [choice](const StatementCommand& c) { return c.choice == choice; });
}

}  // namespace

bool isStatementCommand(MenuChoice choice) {
  return std::any_of(std::begin(kCommands), std::end(kCommands),
                     [choice](const StatementCommand& c) { return c.choice == choice; });
}

void runStatementCommand(Session& session, StatementBuffer& buffer, MenuChoice choice) {
  const Console& console = session.console();
  const StatementCommand& command = commandFor(choice);
  buffer.clear();
  if (!promptForStatement(console, command.prompt, buffer, 0, command.failure, "statement")) {
    return;
  }
  if (!session.readyToSend()) return;
  StatementReport report = runStatementOperation(session, buffer.data, kTexts);
  // Through a pipe the reason stays libpq's, which is empty: the line ends with the colon.
  if (!report.succeeded && report.reason.empty() && report.returned_rows &&
      console.err_is_terminal) {
    report.reason = kRowsNotShown;
  }
  if (report.succeeded) {
    // Behind a statement typed on the menu's line the cursor stands on its prompt's.
    startLine(console, console.out);
    writeOut(console, command.success);
  } else {
    writeFailure(console, command.failure, report.reason.c_str());
  }
}
