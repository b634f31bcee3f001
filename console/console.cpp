/*
 * Writes the program's texts and records those that reach a terminal in the shared terminal facts,
 * from which startLine learns whether a line end is needed first. writeOut leaves flushing to its
 * caller, while writeMessage flushes both streams itself.
 */
#include "console/console.h"

#include <cstring>

#include "console/terminal.h"

namespace {

// Whether `stream` is the console's output or error stream, and that one is a terminal.
bool isConsoleTerminal(const Console& console, const std::FILE* stream) {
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
  // Output still buffered has to go first, or the message and startLine's line end could overtake
  // it.
  flushOut(console);
  startLine(console, console.err);
  std::fputs(text, console.err);
  if (console.err_is_terminal) noteTerminalOutput(text, std::strlen(text));
  flushErr(console);
}

void startLine(const Console& console, std::FILE* stream) {
  // The fact covers both streams: after "query: " on the output stream, a message on the error
  // stream still gets its line end.
  if (terminalFacts().at_line_start || !isConsoleTerminal(console, stream)) return;
  std::fputc('\n', stream);
  // Without this note, a second call would add an empty line.
  noteLineStart(true);
}
