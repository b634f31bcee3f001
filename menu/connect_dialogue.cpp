#include "menu/connect_dialogue.h"

#include <string>

#include "console/console_input.h"
#include "console/stop_dispatch.h"
#include "console/stop_signals.h"
#include "console/wait.h"
#include "db/encoding.h"
#include "db/result.h"
#include "display/error_stream.h"
#include "session/statement_wait.h"

namespace {

// Server notices (warnings, NOTICE messages) go to the error stream in order with our own
// output.
void forwardNotice(void* arg, const char* message) {
  writeNotice(*static_cast<const Console*>(arg), message);
}

// Waits for the connection's socket through the one wait, and does what the stop table
// says of a stop while the program connects: there is nothing to cancel yet.
bool waitToConnect(int socket, bool for_writing, Deadline deadline, bool at_terminal) {
  for (;;) {
    switch (waitFor(socket, for_writing ? WaitDirection::kWrite : WaitDirection::kRead, deadline)) {
      case WaitResult::kReady:
        return true;
      case WaitResult::kDeadline:
        return false;
      case WaitResult::kWoken: {
        StopPhase phase = StopPhase::kConnecting;
        answerStops(phase, at_terminal);
        // Without a socket the wait is for a name's lookup, whose thread woke it.
        if (socket < 0) return true;
        break;
      }
    }
  }
}

// Once connected: a session whose start-up encoding the server refused is in the
// database's, and the person is told; a SQL_ASCII database's goes back to SQL_ASCII.
void settleEncoding(Session& session, const ConnectionSettings& settings, bool encoding_refused) {
  const Console& console = session.console();
  const DbConnection& connection = session.connection();
  if (encoding_refused) {
    const std::string warning = "Warning: the server cannot use the terminal's encoding, " +
                                settings.terminal_encoding +
                                ", with this database; text is shown as the database's encoding, " +
                                encodingName(PQclientEncoding(connection.get())) + "\n";
    writeNotice(console, warning.c_str());
    return;
  }
  const std::string sql = sqlAsciiSessionStatement(connection, settings);
  if (sql.empty()) return;
  StatementWait wait(session);
  const PgResult result = wait.execute(sql.c_str());
  if (!hasStatus(result, PGRES_COMMAND_OK)) {
    writeFailure(console, "Setting the client encoding", PQerrorMessage(connection.get()));
  }
}

// Opens the connection with `settings`; `reason` says why it could not be opened.
bool connectSession(Session& session, const ConnectionSettings& settings, std::string& reason) {
  Console& console = session.console();
  const bool at_terminal = console.in_is_terminal;
  const ConnectWait wait = [at_terminal](int socket, bool for_writing, Deadline deadline) {
    return waitToConnect(socket, for_writing, deadline, at_terminal);
  };
  bool encoding_refused = false;
  if (!openSession(session.connection(), settings, sessionNotices(console), reason, wait,
                   encoding_refused, wakeMainFlow)) {
    return false;
  }
  settleEncoding(session, settings, encoding_refused);
  return true;
}

}  // namespace

NoticeSink sessionNotices(Console& console) {
  // libpq hands the pointer back to forwardNotice as void*, which only reads through it.
  // The console outlives the connection: both belong to the session.
  return {forwardNotice, &console};
}

bool reopenConnection(Session& session, const ConnectionSettings& settings) {
  std::string reason;
  if (connectSession(session, settings, reason)) return true;
  writeFailure(session.console(), "Connection to database", reason.c_str());
  return false;
}

bool runConnectDialogue(Session& session, const ConnectionSettings& settings) {
  session.close();
  const Console& console = session.console();
  std::string reason;
  if (connectSession(session, settings, reason)) {
    writeOut(console, "\nConnection successful\n");
    return true;
  }
  writeFailure(console, "Connection to database", reason.c_str());
  waitForEnter(console, "\nPress enter to exit.\n");
  return false;
}
