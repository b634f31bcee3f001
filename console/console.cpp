#include "console/console.h"

#include <cstring>

#include "console/terminal.h"

namespace {

bool cursor_at_line_start = true;

bool isTerminalStream(const Console& console, const std::FILE* stream) {
  return (stream == console.out && console.out_is_terminal) ||
         (stream == console.err && console.err_is_terminal);
}

void flush(std::FILE* stream, bool is_terminal) {
  if (is_terminal) {
    flushToTerminal(stream);
  } else {
    std::fflush(stream);
  }
}

}  // namespace

void writeOut(const Console& console, const char* text) {
  std::fputs(text, console.out);
  if (console.out_is_terminal) noteTerminalOutput(text, std::strlen(text));
}

void flushOut(const Console& console) { flush(console.out, console.out_is_terminal); }

void flushErr(const Console& console) { flush(console.err, console.err_is_terminal); }

void writeMessage(const Console& console, const char* text) {
  flushOut(console);
  startLine(console, console.err);
  std::fputs(text, console.err);
  if (console.err_is_terminal) noteTerminalOutput(text, std::strlen(text));
  flushErr(console);
}

bool atLineStart() { return cursor_at_line_start; }

void noteTerminalOutput(const char* text, std::size_t length) {
  if (length > 0) cursor_at_line_start = text[length - 1] == '\n';
}

void noteLineStart(bool at_start) { cursor_at_line_start = at_start; }

void startLine(const Console& console, std::FILE* stream) {
  if (cursor_at_line_start || !isTerminalStream(console, stream)) return;
  std::fputc('\n', stream);
  cursor_at_line_start = true;
}
