#include "menu/connect_dialogue.h"

#include <csignal>
#include <string>

#include "console/console_input.h"
#include "console/stop_signals.h"
#include "console/wait.h"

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

}  // namespace

bool runConnectDialogue(const Console& console, DbConnection& connection,
                        const ConnectionSettings& settings) {
  std::string reason;
  if (openConnection(connection, settings, reason, waitToConnect)) {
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
