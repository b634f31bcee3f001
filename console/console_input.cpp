#include "console/console_input.h"

#include <climits>

#include "console/interrupt.h"
#include "console/terminal.h"

namespace {

// White space as the C locale has it, whatever locale the process runs in.
bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Returns the first character that is not white space, or EOF.
int skipSpace(std::FILE* in) {
  int c = std::getc(in);
  while (c != EOF && isSpace(c)) c = std::getc(in);
  return c;
}

// Reads up to and including the next line end, starting with `c`.
void discardLine(std::FILE* in, int c) {
  while (c != EOF && c != '\n') c = std::getc(in);
}

// True when the read that just gave EOF was broken by Ctrl-C at a terminal: a read error
// (EINTR) on POSIX, an empty read on a Windows console. The stream is then made readable
// again and whatever was typed ahead is dropped with the line.
bool readWasInterrupted(const Console& console) {
  if (!console.in_is_terminal || !takeTypingInterrupt()) return false;
  std::clearerr(console.in);
  discardTypeAhead(console.in);
  return true;
}

}  // namespace

Selection readSelection(const Console& console) {
  std::fflush(console.out);
  std::FILE* in = console.in;
  int c = skipSpace(in);
  if (c == EOF) {
    if (readWasInterrupted(console)) return {SelectionStatus::kInterrupted, 0};
    return {SelectionStatus::kEndOfInput, 0};
  }

  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getc(in);
  }
  if (!isDigit(c)) {
    discardLine(in, c);
    return {SelectionStatus::kNoNumber, 0};
  }

  // Saturates just past the int range, so a long run of digits never wraps.
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  while (isDigit(c)) {
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kLimit) magnitude = kLimit;
    c = std::getc(in);
  }
  if (c != EOF) std::ungetc(c, in);

  long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return {SelectionStatus::kNumber, static_cast<int>(value)};
}

StatementRead readStatementLine(const Console& console, StatementBuffer& buffer,
                                std::size_t offset) {
  std::fflush(console.out);
  std::FILE* in = console.in;
  char* text = buffer.data + offset;
  *text = '\0';

  int c = skipSpace(in);
  if (c == EOF) {
    if (readWasInterrupted(console)) return StatementRead::kInterrupted;
    // At a terminal, end of input (Ctrl-D) means "not this statement": the stream is made
    // readable again so that the menu waits for the next selection.
    if (console.in_is_terminal) std::clearerr(in);
    return StatementRead::kEndOfInput;
  }

  const std::size_t capacity = kStatementBufferSize - 1 - offset;
  std::size_t length = 0;
  bool too_long = false;
  bool has_nul = false;
  for (; c != EOF && c != '\n'; c = std::getc(in)) {
    if (c == '\0') {
      has_nul = true;
    } else if (length < capacity) {
      text[length++] = static_cast<char>(c);
    } else {
      too_long = true;
    }
  }

  if (c == EOF && readWasInterrupted(console)) {
    *text = '\0';
    return StatementRead::kInterrupted;
  }
  if (has_nul || too_long) {
    *text = '\0';
    return has_nul ? StatementRead::kContainsNul : StatementRead::kTooLong;
  }
  text[length] = '\0';
  if (c != EOF) std::ungetc(c, in);
  // A line followed at once by more input on a terminal is the first line of a paste of
  // several lines: sent alone it would be a cut statement.
  if (console.in_is_terminal && moreInputWaiting(in)) {
    discardTypeAhead(in);
    *text = '\0';
    return StatementRead::kSpansLines;
  }
  return StatementRead::kStored;
}

void waitForEnter(const Console& console) {
  std::fflush(console.out);
  std::FILE* in = console.in;
  int c = std::getc(in);
  discardLine(in, c);
  if (c == EOF || std::feof(in) || std::ferror(in)) return;

  // On a terminal, also drop whatever was typed ahead, so the wait is a real one.
  if (console.in_is_terminal) discardTypeAhead(in);
  std::getc(in);
}
