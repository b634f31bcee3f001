#ifndef PGMENU_CONSOLE_CONSOLE_H_
#define PGMENU_CONSOLE_CONSOLE_H_

#include <cstddef>
#include <cstdio>

#include "console/terminal_facts.h"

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
  // The session's client encoding that the texts from the server on the error stream are
  // in, as libpq has it at the moment they are written: session_encoding(session_context)
  // gives libpq's number, -1 while no session is open. Null where there is no session.
  int (*session_encoding)(const void* context) = nullptr;
  const void* session_context = nullptr;
  // PostgreSQL's name of the terminal's encoding (terminalClientEncoding in terminal.h),
  // decided once at start-up, "" where PostgreSQL has none for it; null where the
  // program is not at a terminal, and for a terminal taken to be in the session's own
  // encoding.
  const char* terminal_encoding = nullptr;
  LineEditor* editor = nullptr;
};

// Writes `text` to the output stream.
void writeOut(const Console& console, const char* text);

// Flushes the output stream, or the error stream; at a terminal through the one wait
// (flushToTerminal in console/terminal.h).
void flushOut(const Console& console);
void flushErr(const Console& console);

// Writes a message of the program's own, `text` with its line end, to the error stream, in
// order with the output stream. At a terminal it starts a line of its own (startLine).
void writeMessage(const Console& console, const char* text);

// When `stream` (the console's output or error stream) is a terminal and its cursor stands
// inside a line, writes a line end to it, so that what comes next starts a line of its
// own (TerminalFacts::at_line_start: one terminal is assumed behind every stream that is
// one). Elsewhere nothing is written: pipes and files get exactly the program's texts.
void startLine(const Console& console, std::FILE* stream);

#endif  // PGMENU_CONSOLE_CONSOLE_H_
