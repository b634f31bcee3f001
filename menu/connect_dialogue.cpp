#include "menu/connect_dialogue.h"

#include <string>

#include "console/console_input.h"

namespace {

// Server notices (warnings, NOTICE messages) go to the error stream in order with our own
// output.
void forwardNotice(void* arg, const char* message) {
  writeNotice(*static_cast<const Console*>(arg), message);
}

constexpr char kOpenTransactionRolledBack[] =
    "the open transaction was rolled back; nothing of it was committed\n";

}  // namespace

void closeSession(const Console& console, DbConnection& connection) {
  if (transactionOpen(connection)) writeMessage(console, kOpenTransactionRolledBack);
  closeConnection(connection);
}

bool runConnectDialogue(const Console& console, DbConnection& connection,
                        const ConnectionSettings& settings) {
  closeSession(console, connection);
  std::string reason;
  if (openConnection(connection, settings, reason)) {
    // libpq hands the pointer back to forwardNotice as void*, which only reads through
    // it. The console outlives the connection: both belong to the menu loop.
    PQsetNoticeProcessor(connection.get(), forwardNotice, const_cast<Console*>(&console));
    writeOut(console, "\nConnection successful\n");
    return true;
  }
  writeFailure(console, "Connection to database", reason.c_str());
  writeOut(console, "\nPress enter to exit.\n");
  waitForEnter(console);
  return false;
}
