#include "menu/connect_dialogue.h"

#include <string>

#include "console/console_input.h"
#include "console/stop_signals.h"
#include "db/encoding.h"
#include "display/error_stream.h"

namespace {

// Server notices (warnings, NOTICE messages) go to the error stream in order with our own
// output.
void forwardNotice(void* arg, const char* message) {
  writeNotice(*static_cast<const Console*>(arg), message);
}

// Once connected, the session takes the terminal's encoding where it needs to and the
// server can convert to it; otherwise the person is told that text is in the database's.
void followTerminalEncoding(const Console& console, const DbConnection& connection,
                            const ConnectionSettings& settings) {
  EncodingSwitch outcome = EncodingSwitch::kNotNeeded;
  {
    const StatementRunning running;
    outcome = switchToTerminalEncoding(connection, settings);
  }
  if (outcome != EncodingSwitch::kRefused) return;
  const std::string warning = "Warning: the server cannot use the terminal's encoding, " +
                              settings.terminal_encoding +
                              ", with this database; text is shown as the database's encoding, " +
                              encodingName(PQclientEncoding(connection.get())) + "\n";
  writeNotice(console, warning.c_str());
}

}  // namespace

bool runConnectDialogue(const Console& console, DbConnection& connection,
                        const ConnectionSettings& settings) {
  std::string reason;
  // libpq hands the pointer back to forwardNotice as void*, which only reads through it.
  // The console outlives the connection: both belong to the menu loop.
  const NoticeSink notices{forwardNotice, const_cast<Console*>(&console)};
  if (openConnection(connection, settings, notices, reason)) {
    followTerminalEncoding(console, connection, settings);
    writeOut(console, "\nConnection successful\n");
    return true;
  }
  writeFailure(console, "Connection to database", reason.c_str());
  writeOut(console, "\nPress enter to exit.\n");
  waitForEnter(console);
  return false;
}
