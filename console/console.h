#ifndef PGMENU_CONSOLE_CONSOLE_H_
#define PGMENU_CONSOLE_CONSOLE_H_

#include <cstddef>
#include <cstdio>

class DbConnection;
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
  // The connection (not owned) whose session's client encoding the texts from the server
  // on the error stream are in, as libpq has it at the moment they are written; null
  // while there is none.
  const DbConnection* session = nullptr;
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

// Where the terminal's cursor stands: at the start of a line or inside one. One terminal
// is assumed behind every stream that is one. What the program writes to it keeps this
// (the last byte written), and so do the readers: a line the editor ends with Enter leaves
// the cursor at a line's start, Ctrl-D or Ctrl-C inside it; without the editor, the
// terminal's own echo of the Enter that ended a line read after the prompt does. Writes
// to pipes and files change nothing. At a line's start when the program starts.
bool atLineStart();

// Notes `length` bytes of `text` written to the terminal; an empty text changes nothing.
void noteTerminalOutput(const char* text, std::size_t length);

// Notes where the cursor stands after something the program did not write itself (the
// editor's echo, the terminal's own).
void noteLineStart(bool at_start);

// When `stream` (the console's output or error stream) is a terminal and its cursor stands
// inside a line, writes a line end to it, so that what comes next starts a line of its
// own. Elsewhere nothing is written: pipes and files get exactly the program's texts.
void startLine(const Console& console, std::FILE* stream);

#endif  // PGMENU_CONSOLE_CONSOLE_H_
