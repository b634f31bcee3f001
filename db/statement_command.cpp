#include "db/statement_command.h"

#include <algorithm>
#include <iterator>

#include "db/result.h"

namespace {

constexpr StatementCommand kCommands[] = {
    {3, "\nEnter the INSERT query: ", "INSERT query successful\n", "Insert query"},
    {4, "\nEnter the UPDATE query: ", "UPDATE query successful\n", "Update query"},
    {5, "\nEnter the DELETE query: ", "DELETE query successful\n", "Delete query"},
    {6, "\nEnter the ALTER query: ", "ALTER query successful\n", "Alter query"},
};

}  // namespace

const StatementCommand* findStatementCommand(int choice) {
  const auto* found =
      std::find_if(std::begin(kCommands), std::end(kCommands),
                   [choice](const StatementCommand& c) { return c.choice == choice; });
  return found == std::end(kCommands) ? nullptr : found;
}

void runStatementCommand(const Console& console, DbConnection& connection, StatementBuffer& buffer,
                         int choice) {
  const StatementCommand* command = findStatementCommand(choice);
  if (command == nullptr) return;

  buffer.clear();
  writeOut(console, command->prompt);
  switch (readStatementLine(console, buffer, 0)) {
    case StatementRead::kStored:
      break;
    case StatementRead::kEndOfInput:
      return;
    case StatementRead::kTooLong:
      writeFailure(console, command->failure, "statement longer than 255 characters\n");
      return;
    case StatementRead::kContainsNul:
      writeFailure(console, command->failure, "statement contains a NUL byte\n");
      return;
  }

  PGconn* conn = connection.get();
  if (hasStatus(execute(conn, buffer.data), PGRES_COMMAND_OK)) {
    writeOut(console, command->success);
  } else {
    writeFailure(console, command->failure, PQerrorMessage(conn));
  }
}
