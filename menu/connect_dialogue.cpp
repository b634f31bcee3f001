/*
 * Opens the session's connection, either as a menu choice or after a listing had to close it; both
 * ways report a failure with its reason, but only the dialogue then waits for Enter.
 */
#include "menu/connect_dialogue.h"

#include <string>

#include "console/console_input.h"
#include "display/error_stream.h"

bool reopenConnection(Session& session, const ConnectionSettings& settings) {
  std::string reason;
  if (session.open(settings, reason)) return true;
  writeFailure(session.console(), "Connection to database", reason.c_str());
  return false;
}

bool runConnectDialogue(Session& session, const ConnectionSettings& settings) {
  // Any connection held is given up even when the new attempt then fails.
  session.close();
  const Console& console = session.console();
  std::string reason;
  if (session.open(settings, reason)) {
    writeOut(console, "\nConnection successful\n");
    return true;
  }
  writeFailure(console, "Connection to database", reason.c_str());
  waitForEnter(console, "\nPress enter to exit.\n");
  return false;
}
