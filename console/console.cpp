#include "console/console.h"

#include <cstring>

void writeOut(const Console& console, const char* text) { std::fputs(text, console.out); }

void writeFailure(const Console& console, const char* what, const char* reason) {
  std::fflush(console.out);
  std::fprintf(console.err, "%s failed: %s", what, reason);
  // An empty reason stays without a line end: that is how a statement that succeeded with
  // rows at a command prompt is reported, where libpq has no error text to give.
  const std::size_t length = std::strlen(reason);
  if (length > 0 && reason[length - 1] != '\n') std::fputc('\n', console.err);
  std::fflush(console.err);
}
