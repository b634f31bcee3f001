#include "menu/connect_dialogue.h"

#include <csignal>
#include <string>

#include "console/console_input.h"
#include "console/stop_signals.h"
#include "console/wait.h"
#include "db/encoding.h"
#include "db/result.h"
#include "display/error_stream.h"
#include "menu/statement_wait.h"

namespace {

// Server notices (warnings, NOTICE messages) go to the error stream in order with our own
// output.
void forwardNotice(void* arg, const char* message) {
  writeNotice(*static_cast<const Console*>(arg), message);
}

// Waits for the connection's socket through the one wait. A stop request while the
// program connects ends it by its signal: there is nothing to cancel yet.
bool waitToConnect(int socket, bool for_writing, Deadline deadline) {
  for (;;) {
    switch (waitFor(socket, for_writing ? WaitDirection::kWrite : WaitDirection::kRead, deadline)) {
      case WaitResult::kReady:
        return true;
      case WaitResult::kDeadline:
        return false;
      case WaitResult::kWoken: {
        const StopEvents events = takeStopEvents();
        if (events.end_signal != 0) endByStopSignal(events.end_signal);
        if (events.interrupts > 0) endByStopSignal(SIGINT);
        break;
      }
    }
  }
}

// Once connected, the session takes the terminal's encoding where it needs to and the
// server can convert to it; otherwise the person is told that text is in the database's.
void followTerminalEncoding(const Console& console, const DbConnection& connection,
                            const ConnectionSettings& settings) {
  const std::string sql = terminalEncodingStatement(connection, settings);
  if (sql.empty()) return;
  StatementWait wait(console, connection.get());
  if (hasStatus(wait.execute(sql.c_str()), PGRES_COMMAND_OK)) return;
  const std::string warning = "Warning: the server cannot use the terminal's encoding, " +
                              settings.terminal_encoding +
                              ", with this database; text is shown as the database's encoding, " +
                              encodingName(PQclientEncoding(connection.get())) + "\n";
  writeNotice(console, warning.c_str());
}

constexpr char kOpenTransactionRolledBack[] =
    "the open transaction was rolled back; nothing of it was committed\n";

}  // namespace

NoticeSink sessionNotices(const Console& console) {
  // libpq hands the pointer back to forwardNotice as void*, which only reads through it.
  // The console outlives the connection: both belong to the menu loop.
  return {forwardNotice, const_cast<Console*>(&console)};
}

void closeInsideTransaction(const Console& console, DbConnection& connection) {
  closeConnection(connection);
  writeMessage(console, kOpenTransactionRolledBack);
}

bool reopenConnection(const Console& console, DbConnection& connection,
                      const ConnectionSettings& settings) {
  std::string reason;
  if (openConnection(connection, settings, sessionNotices(console), reason, waitToConnect)) {
    followTerminalEncoding(console, connection, settings);
    return true;
  }
  writeFailure(console, "Connection to database", reason.c_str());
  return false;
}

void closeSession(const Console& console, DbConnection& connection) {
  if (transactionOpen(connection)) writeMessage(console, kOpenTransactionRolledBack);
  closeConnection(connection);
}

bool runConnectDialogue(const Console& console, DbConnection& connection,
                        const ConnectionSettings& settings) {
  closeSession(console, connection);
  std::string reason;
  if (openConnection(connection, settings, sessionNotices(console), reason, waitToConnect)) {
    followTerminalEncoding(console, connection, settings);
    writeOut(console, "\nConnection successful\n");
    return true;
  }
  writeFailure(console, "Connection to database", reason.c_str());
  waitForEnter(console, "\nPress enter to exit.\n");
  return false;
}
