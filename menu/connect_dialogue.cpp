#include "menu/connect_dialogue.h"

#include <string>

#include "console/console_input.h"
#include "display/error_stream.h"

namespace {

// Server notices (warnings, NOTICE messages) go to the error stream in order with our own
// output.
void forwardNotice(void* arg, const char* message) {
  writeNotice(*static_cast<const Console*>(arg), message);
}

}  // namespace

bool runConnectDialogue(const Console& console, DbConnection& connection,
                        const ConnectionSettings& settings) {
  std::string reason;
  // libpq hands the pointer back to forwardNotice as void*, which only reads through it.
  // The console outlives the connection: both belong to the menu loop.
  const NoticeSink notices{forwardNotice, const_cast<Console*>(&console)};
  if (openConnection(connection, settings, notices, reason)) {
    writeOut(console, "\nConnection successful\n");
    return true;
  }
  writeFailure(console, "Connection to database", reason.c_str());
  writeOut(console, "\nPress enter to exit.\n");
  waitForEnter(console);
  return false;
}
