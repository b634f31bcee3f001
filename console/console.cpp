#include "console/console.h"

void writeOut(const Console& console, const char* text) { std::fputs(text, console.out); }

void writeFailure(const Console& console, const char* what, const char* reason) {
  std::fflush(console.out);
  std::fprintf(console.err, "%s failed: %s", what, reason);
  std::fflush(console.err);
}
