#include "db/statement_command.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>

#include "db/result.h"
#include "db/row_mode.h"

namespace {

constexpr StatementCommand kCommands[] = {
    {3, "\nEnter the INSERT query: ", "INSERT query successful\n", "Insert query"},
    {4, "\nEnter the UPDATE query: ", "UPDATE query successful\n", "Update query"},
    {5, "\nEnter the DELETE query: ", "DELETE query successful\n", "Delete query"},
    {6, "\nEnter the ALTER query: ", "ALTER query successful\n", "Alter query"},
};

constexpr char kRolledBack[] =
    "the transaction had failed and was rolled back; nothing of it was committed\n";
constexpr char kCopyFromConsole[] =
    "copying from the console is not done at this prompt; no rows were copied\n";
constexpr char kCopyToConsole[] =
    "copying to the console is not done at this prompt; no rows were shown\n";

// True when `text` begins with `word` (any case) followed by the end or a non-letter.
bool startsWithWord(const char* text, const char* word) {
  const std::size_t length = std::strlen(word);
  for (std::size_t i = 0; i < length; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return std::isalpha(static_cast<unsigned char>(text[length])) == 0 && text[length] != '_';
}

// The statement's first word, behind any white space and comments.
const char* firstWord(const char* sql) {
  for (;;) {
    while (std::isspace(static_cast<unsigned char>(*sql)) != 0) ++sql;
    if (sql[0] == '-' && sql[1] == '-') {
      while (*sql != '\0' && *sql != '\n') ++sql;
    } else if (sql[0] == '/' && sql[1] == '*') {
      const char* end = std::strstr(sql + 2, "*/");
      sql = end != nullptr ? end + 2 : sql + std::strlen(sql);
    } else {
      return sql;
    }
  }
}

bool modifiesData(const char* tag) {
  return startsWithWord(tag, "INSERT") || startsWithWord(tag, "UPDATE") ||
         startsWithWord(tag, "DELETE") || startsWithWord(tag, "MERGE");
}

// What became of one statement sent at a command prompt.
struct Outcome {
  bool sent = false;
  bool failed = false;  // The server or libpq reported an error.
  bool copied_in = false;
  bool copied_out = false;
  ExecStatusType status = PGRES_EMPTY_QUERY;  // Of the last result that decides.
  std::string tag;                            // Its command tag.
};

// Ends a copy the statement started, so that the connection is ready for the next
// statement. A copy from the console ends at once with no rows, which leaves a transaction
// around it alive; the data of a copy to the console is read and dropped.
bool endCopy(PGconn* conn, ExecStatusType status, Outcome& outcome) {
  if (status == PGRES_COPY_OUT) {
    outcome.copied_out = true;
    char* data = nullptr;
    while (PQgetCopyData(conn, &data, 0) > 0) PQfreemem(data);
    return true;
  }
  outcome.copied_in = true;
  return PQputCopyEnd(conn, nullptr) == 1;
}

// Sends `sql` and reads every result it gives. Rows, if any come, are received a few at a
// time and dropped, so that a big query typed here costs no memory. As with PQexec, the
// last result decides, except that an error stays.
Outcome runStatement(PGconn* conn, const char* sql) {
  Outcome outcome;
  if (PQsendQuery(conn, sql) == 0) return outcome;
  outcome.sent = true;
  selectRowMode(conn);
  // In chunked mode the command tag comes with the last chunk, not with the end of rows.
  std::string rows_tag;
  while (PgResult result{PQgetResult(conn)}) {
    const ExecStatusType status = PQresultStatus(result.get());
    if (carriesSomeRows(status)) {
      const char* tag = PQcmdStatus(result.get());
      if (*tag != '\0') rows_tag = tag;
      continue;
    }
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
      if (!endCopy(conn, status, outcome)) {
        outcome.failed = true;
        break;  // libpq could not end the copy; the connection is unusable.
      }
      continue;
    }
    if (outcome.failed) continue;
    outcome.status = status;
    const char* tag = PQcmdStatus(result.get());
    outcome.tag = *tag != '\0' ? tag : rows_tag;
    rows_tag.clear();
    outcome.failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
  }
  return outcome;
}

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
      writeFailure(console, command->failure, "statement longer than 255 bytes\n");
      return;
    case StatementRead::kContainsNul:
      writeFailure(console, command->failure, "statement contains a NUL byte\n");
      return;
    case StatementRead::kSpansLines:
      writeFailure(console, command->failure, "statement spans several lines; nothing was sent\n");
      return;
  }

  PGconn* conn = connection.get();
  const Outcome outcome = runStatement(conn, buffer.data);
  const char* reason = PQerrorMessage(conn);
  if (!outcome.sent || outcome.failed) {
    // libpq's or the server's reason.
  } else if (outcome.copied_in || outcome.copied_out) {
    reason = outcome.copied_in ? kCopyFromConsole : kCopyToConsole;
  } else if (outcome.status == PGRES_COMMAND_OK) {
    // A COMMIT (or END) of a transaction that had failed comes back as ROLLBACK.
    const bool rolled_back = outcome.tag == "ROLLBACK" &&
                             !startsWithWord(firstWord(buffer.data), "ROLLBACK") &&
                             !startsWithWord(firstWord(buffer.data), "ABORT");
    reason = rolled_back ? kRolledBack : nullptr;
  } else if (outcome.status == PGRES_TUPLES_OK && modifiesData(outcome.tag.c_str())) {
    reason = nullptr;  // INSERT ... RETURNING and the like: done, rows not shown.
  }
  if (reason == nullptr) {
    writeOut(console, command->success);
  } else {
    writeFailure(console, command->failure, reason);
  }
}
