#include "menu/statement_prompt.h"

#include "console/read_break.h"
#include "console/stop_events.h"
#include "display/error_stream.h"

std::string refusalReason(StatementRead read, const char* noun, std::size_t offset) {
  std::string reason = noun;
  switch (read) {
    case StatementRead::kStored:
    case StatementRead::kEndOfInput:
    case StatementRead::kInterrupted:
      return {};
    case StatementRead::kTooLong:
      return reason + " longer than " + std::to_string(kStatementBufferSize - 1 - offset) +
             " bytes\n";
    case StatementRead::kContainsNul:
      return reason + " contains a NUL byte\n";
    case StatementRead::kSpansLines:
      return reason + " spans several lines; nothing was sent\n";
  }
  return {};
}

bool promptForStatement(const Console& console, const char* prompt, StatementBuffer& buffer,
                        std::size_t offset, const char* failure, const char* noun) {
  const StatementRead read = readStatementLine(console, buffer, offset, prompt);
  // A stop that came while the line was read, or since, drops it as in the settle time:
  // nothing is sent. When the program is about to end, too.
  if (read == StatementRead::kStored &&
      takeReadBreak(StopPhase::kSettle, console.in_is_terminal) != ReadBreak::kNone) {
    return false;
  }
  if (endSignal() != 0) return false;
  if (read == StatementRead::kStored) return true;
  if (read != StatementRead::kEndOfInput && read != StatementRead::kInterrupted) {
    writeFailure(console, failure, refusalReason(read, noun, offset).c_str());
  }
  return false;
}
