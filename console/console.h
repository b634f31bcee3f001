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
  // libpq's number of the session's client encoding, which the texts from the server on
  // the error stream are in; -1 while there is no session.
  int session_encoding = -1;
  // True when the terminal's encoding says what the bytes above ASCII are (a UTF-8 or an
  // 8-bit locale, a console code page); false in the C locale, and for a character set
  // that PostgreSQL has no name for.
  bool terminal_encoding_known = true;
  LineEditor* editor = nullptr;
};

// Writes `text` to the output stream.
void writeOut(const Console& console, const char* text);

// Writes a message of the program's own, `text` with its line end, to the error stream, in
// order with the output stream.
void writeMessage(const Console& console, const char* text);

#endif  // PGMENU_CONSOLE_CONSOLE_H_
