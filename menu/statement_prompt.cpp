/*
 * Reads one statement line for a menu choice and decides whether it may be sent. A stored line
 * must still pass the check for a late stop, and a pending end of the program outranks everything
 * after it; only then is a refused line put into words and reported.
 */
#include "menu/statement_prompt.h"

#include <cstdio>

#include "console/line_editor.h"
#include "console/stop_dispatch.h"
#include "console/stop_events.h"
#include "display/error_stream.h"

std::string unreadableByteReason(const Console& console, int byte) {
  char hex[8];
  // The mask keeps the low byte, so a value that came from a negative char prints properly: -61
  // gives 0xC3.
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(byte) & 0xffu);
  const char* encoding = console.editor != nullptr ? console.editor->encodingName() : "";
  return std::string("the line holds byte ") + hex + ", which is not " + encoding +
         "; the terminal may send another encoding than the locale (LANG) names; nothing was "
         "sent\n";
}

std::string refusalReason(StatementRead read, const char* noun, std::size_t offset) {
  std::string reason = noun;
  switch (read) {
    case StatementRead::kStored:
    case StatementRead::kEndOfInput:
    case StatementRead::kInterrupted:
    case StatementRead::kUndecodable:
      return {};
    case StatementRead::kTooLong:
      // One byte is kept for the closing NUL and `offset` bytes for the prefix: at offset 28 the
      // limit named is kStatementBufferSize - 29.
      return reason + " longer than " + std::to_string(kStatementBufferSize - 1 - offset) +
             " bytes\n";
    case StatementRead::kContainsNul:
      return reason + " contains a NUL byte\n";
    case StatementRead::kSpansLines:
      return reason + " spans several lines; nothing was sent\n";
    case StatementRead::kHoldsEscape:
      return kLineHoldsEscape;
  }
  return {};
}

bool promptForStatement(const Console& console, const char* prompt, StatementBuffer& buffer,
                        std::size_t offset, const char* failure, const char* noun) {
  // Looked at only for kUndecodable, where the reader supplies the byte.
  int unreadable = -1;
  const StatementRead read = readStatementLine(console, buffer, offset, prompt, &unreadable);
  // A stop that came while the line was read, or since, drops it as in the settle time:
  // nothing is sent. When the program is about to end, too.
  if (read == StatementRead::kStored &&
      takeReadBreak(StopPhase::kSettle, console.in_is_terminal) != ReadBreak::kNone) {
    return false;
  }
  // Asked before any refusal is reported, so that a program about to end does not explain a line
  // nobody will retype.
  if (endSignal() != 0) return false;
  if (read == StatementRead::kStored) return true;
  if (read != StatementRead::kEndOfInput && read != StatementRead::kInterrupted) {
    const std::string reason = read == StatementRead::kUndecodable
                                   ? unreadableByteReason(console, unreadable)
                                   : refusalReason(read, noun, offset);
    writeFailure(console, failure, reason.c_str());
  }
  return false;
}
