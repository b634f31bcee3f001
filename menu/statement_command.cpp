#include "menu/statement_command.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>

#include "db/pipeline.h"
#include "db/result.h"
#include "db/row_mode.h"
#include "display/error_stream.h"
#include "menu/statement_prompt.h"
#include "session/statement_wait.h"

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
Outcome runStatement(StatementWait& wait, PGconn* conn, const char* sql) {
  Outcome outcome;
  if (!wait.send(sql)) return outcome;
  outcome.sent = true;
  selectRowMode(conn);
  const ResultWait await = [&wait] { wait.awaitResult(); };
  // In chunked mode the command tag comes with the last chunk, not with the end of rows.
  std::string rows_tag;
  while (PgResult result = nextResult(conn, await)) {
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

// What to tell the person about `outcome`: success, or the reason it failed.
struct Report {
  bool succeeded;
  std::string reason;
};

Report reportOf(const Outcome& outcome, const char* statement, PGconn* conn) {
  if (!outcome.sent || outcome.failed) return {false, PQerrorMessage(conn)};
  if (outcome.copied_in) return {false, kCopyFromConsole};
  if (outcome.copied_out) return {false, kCopyToConsole};
  if (outcome.status == PGRES_COMMAND_OK) {
    // A COMMIT (or END) of a transaction that had failed comes back as ROLLBACK.
    const char* word = firstWord(statement);
    const bool asked_for_rollback =
        startsWithWord(word, "ROLLBACK") || startsWithWord(word, "ABORT");
    if (outcome.tag == "ROLLBACK" && !asked_for_rollback) return {false, kRolledBack};
    return {true, {}};
  }
  // INSERT ... RETURNING and the like: done, rows not shown.
  if (outcome.status == PGRES_TUPLES_OK && modifiesData(outcome.tag.c_str())) return {true, {}};
  // A query: no error happened, so libpq's error text is empty.
  return {false, PQerrorMessage(conn)};
}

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
  PGconn* conn = session.conn();
  StatementWait wait(session);
  const Outcome outcome = runStatement(wait, conn, buffer.data);
  const Report report = reportOf(outcome, buffer.data, conn);
  if (report.succeeded) {
    writeOut(console, command.success);
  } else {
    writeFailure(console, command.failure, report.reason.c_str());
  }
}
