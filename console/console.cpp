#include "console/console.h"

#include "console/terminal.h"

namespace {

void flush(std::FILE* stream, bool is_terminal) {
  if (is_terminal) {
    flushToTerminal(stream);
  } else {
    std::fflush(stream);
  }
}

}  // namespace

void writeOut(const Console& console, const char* text) { std::fputs(text, console.out); }

void flushOut(const Console& console) { flush(console.out, console.out_is_terminal); }

void flushErr(const Console& console) { flush(console.err, console.err_is_terminal); }

void writeMessage(const Console& console, const char* text) {
  flushOut(console);
  std::fputs(text, console.err);
  flushErr(console);
}
