#ifndef PGMENU_CONSOLE_CONSOLE_H_
#define PGMENU_CONSOLE_CONSOLE_H_

#include <cstdio>

class LineEditor;

// The three streams the program talks through. The program passes the standard streams
// (standardConsole in terminal.h), tests pass streams of their own. The streams are not
// owned. Which of them is a terminal is decided once, when the program starts; streams
// of memory or files are none. At a terminal that is edited on, `editor` (not owned)
// reads the lines; elsewhere it is null and the readers read `in` as it is.
struct Console {
  std::FILE* in;
  std::FILE* out;
  std::FILE* err;
  bool in_is_terminal = false;
  bool out_is_terminal = false;
  bool err_is_terminal = false;
  LineEditor* editor = nullptr;
};

// Writes `text` to the output stream.
void writeOut(const Console& console, const char* text);

// Writes "<what> failed: <reason>" to the error stream. The output stream is flushed
// first so that the two streams stay in order when they share one terminal or pipe.
// A line end is added only where `reason` lacks one (libpq's error texts bring their own);
// an empty reason gets none.
void writeFailure(const Console& console, const char* what, const char* reason);

#endif  // PGMENU_CONSOLE_CONSOLE_H_
