/*
 * Puts text on the console's streams, flushing only for messages.
 */
#include "console/console.h"

void writeOut(const Console& console, const char* text) { std::fputs(text, console.out); }

void writeMessage(const Console& console, const char* text) {
  std::fflush(console.out);
  std::fputs(text, console.err);
  std::fflush(console.err);
}
