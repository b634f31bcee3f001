#ifndef PGMENU_CONSOLE_CONSOLE_H_
#define PGMENU_CONSOLE_CONSOLE_H_

#include <cstdio>

#include "console/shown_text.h"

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
  // The control set of the texts written to a terminal on the error stream: that of the
  // session's client encoding once connected; before, UTF-8's, which shows every byte
  // that is part of no UTF-8 character as an escape.
  ControlSet err_controls = ControlSet::kUtf8;
  LineEditor* editor = nullptr;
};

// Writes `text` to the output stream.
void writeOut(const Console& console, const char* text);

// Writes "<what> failed: <reason>" to the error stream. The output stream is flushed
// first so that the two streams stay in order when they share one terminal or pipe.
// A line end is added only where `reason` lacks one (libpq's error texts bring their own);
// an empty reason gets none. On a terminal, the reason is shown, not obeyed
// (console/shown_text.h), its line ends kept.
void writeFailure(const Console& console, const char* what, const char* reason);

// Writes a message of the program's own, `text` with its line end, to the error stream, in
// order with the output stream.
void writeMessage(const Console& console, const char* text);

// Writes a text the server sent on its own (a notice, a warning) to the error stream, in
// order with the output stream; on a terminal shown as a failure's reason is.
void writeNotice(const Console& console, const char* message);

#endif  // PGMENU_CONSOLE_CONSOLE_H_
