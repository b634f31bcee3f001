#ifndef PGMENU_CONSOLE_CONSOLE_H_
#define PGMENU_CONSOLE_CONSOLE_H_

#include <cstdio>

// The three streams the program talks through. The program passes stdin, stdout and
// stderr; tests pass streams of their own. The streams are not owned.
struct Console {
  std::FILE* in;
  std::FILE* out;
  std::FILE* err;
};

// Writes `text` to the output stream.
void writeOut(const Console& console, const char* text);

// Writes "<what> failed: <reason>" to the error stream. The output stream is flushed
// first so that the two streams stay in order when they share one terminal or pipe.
// A line end is added only where `reason` lacks one (libpq's error texts bring their own);
// an empty reason gets none.
void writeFailure(const Console& console, const char* what, const char* reason);

#endif  // PGMENU_CONSOLE_CONSOLE_H_
