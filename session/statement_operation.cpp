#include "session/statement_operation.h"

#include <cctype>
#include <cstring>
#include <string>

#include "console/menu_number.h"
#include "db/pipeline.h"
#include "db/row_mode.h"
#include "session/statement_wait.h"

namespace {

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
    while (isCSpace(static_cast<unsigned char>(*sql))) ++sql;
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

// What became of one statement sent.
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
// around it alive; the data of a copy to the console is read as it comes, through the one
// wait, and dropped. A stop cancels the copy as any statement.
bool endCopy(StatementWait& wait, PGconn* conn, ExecStatusType status, Outcome& outcome) {
  if (status == PGRES_COPY_OUT) {
    outcome.copied_out = true;
    for (;;) {
      char* data = nullptr;
      const int length = PQgetCopyData(conn, &data, 1);
      if (length > 0) {
        PQfreemem(data);
        // Data that keeps coming never makes the copy wait: a stop is answered here.
        wait.stopped();
        continue;
      }
      // The copy's end or its failure: the result that follows tells which.
      if (length < 0 || !wait.awaitInput()) return true;
    }
  }
  outcome.copied_in = true;
  return PQputCopyEnd(conn, nullptr) == 1 && wait.flush();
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
      if (!endCopy(wait, conn, status, outcome)) {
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

StatementReport reportOf(const Outcome& outcome, const char* statement, PGconn* conn,
                         const StatementTexts& texts) {
  const bool returned_rows = outcome.status == PGRES_TUPLES_OK;
  if (!outcome.sent || outcome.failed) return {false, PQerrorMessage(conn), returned_rows};
  if (outcome.copied_in) return {false, texts.copy_from_console, returned_rows};
  if (outcome.copied_out) return {false, texts.copy_to_console, returned_rows};
  if (outcome.status == PGRES_COMMAND_OK) {
    // A COMMIT (or END) of a transaction that had failed comes back as ROLLBACK.
    const char* word = firstWord(statement);
    const bool asked_for_rollback =
        startsWithWord(word, "ROLLBACK") || startsWithWord(word, "ABORT");
    if (outcome.tag == "ROLLBACK" && !asked_for_rollback) {
      return {false, texts.rolled_back, returned_rows};
    }
    return {true, {}, returned_rows};
  }
  // INSERT ... RETURNING and the like: done, rows not shown.
  if (returned_rows && modifiesData(outcome.tag.c_str())) return {true, {}, returned_rows};
  // A query: no error happened, so libpq's error text is empty.
  return {false, PQerrorMessage(conn), returned_rows};
}

}  // namespace

StatementReport runStatementOperation(Session& session, const char* sql,
                                      const StatementTexts& texts) {
  StatementWait wait(session);
  PGconn* conn = session.conn();
  const Outcome outcome = runStatement(wait, conn, sql);
  return reportOf(outcome, sql, conn, texts);
}
