#ifndef PGMENU_CONSOLE_CONSOLE_INPUT_H_
#define PGMENU_CONSOLE_CONSOLE_INPUT_H_

#include <cstddef>

#include "console/console.h"

constexpr std::size_t kStatementBufferSize = 256;

// The SQL text of the current operation. Invariant: data[0, kStatementBufferSize - 1]
// always holds a zero-terminated text; the text and its zero byte always fit, so the
// longest text is kStatementBufferSize - 1 characters.
struct StatementBuffer {
  char data[kStatementBufferSize] = {};

  void clear() { data[0] = '\0'; }
};

enum class SelectionStatus {
  kNumber,       // `number` holds the number that was read.
  kNoNumber,     // The line held no number; the rest of it, line end included, was discarded.
  kEndOfInput,   // End of input (or a read error) before any number.
  kInterrupted,  // At a terminal, Ctrl-C while the line was typed; what was typed is gone.
  kSpansLines,   // At a terminal, more input came right behind the line (a paste of several
                 // lines); the line and everything typed ahead were discarded.
  kHoldsEscape,  // At a terminal read without the editor, the line held an escape character
                 // (an editing key's sequence, taken as text); it was discarded.
  kUndecodable,  // With the editor, the line held a byte the locale's encoding cannot
                 // decode, `number` (LineEditor::unreadableByte); it was discarded.
};

struct Selection {
  SelectionStatus status;
  // A number that does not fit in an int is clamped to INT_MIN or INT_MAX, which are
  // outside every menu choice.
  int number;
};

// Prints `prompt`, then skips white space (line ends included) and reads an optional sign
// and decimal digits. The character that ends the number and the rest of its line stay
// unread. Standard output is flushed before anything is read.
//
// Only on a terminal: a line followed within kSettleMilliseconds (terminal.h) by more
// input than line ends, or a paste holding a line end, is refused whole (kSpansLines), so
// that no line of a paste is taken for a choice. With a line editor, the line joins the
// menu's history, and `room_behind` gives the room of the statement that may follow a
// number on the line (LineRoom in line_editor.h; null: no limit), and a line holding a byte
// the locale cannot decode is refused whole (kUndecodable). Without the editor, a line
// that holds an escape character is refused whole (kHoldsEscape).
Selection readSelection(const Console& console, const char* prompt = "",
                        std::size_t (*room_behind)(int number) = nullptr);

enum class StatementRead {
  kStored,       // The line is in the buffer from the offset on, zero-terminated.
  kTooLong,      // The line did not fit behind the offset; it was consumed and not stored.
  kContainsNul,  // The line holds a zero byte; it was consumed and not stored.
  kHoldsEscape,  // At a terminal read without the editor, the line holds an escape character
                 // (an editing key's sequence, taken as text); consumed and not stored.
  kUndecodable,  // With the editor, the line holds a byte the locale's encoding cannot
                 // decode; consumed and not stored.
  kSpansLines,   // On a terminal, more input came right behind the line (a paste of several
                 // lines); the line and everything typed ahead were discarded.
  kEndOfInput,   // End of input (or a read error) before any character other than white space.
                 // On a terminal the stream's end-of-input mark is cleared again.
  kInterrupted,  // At a terminal, Ctrl-C while the line was typed; nothing was stored.
};

// Prints `prompt`, then skips white space (line ends included) and reads everything up to
// the next line end into `buffer` from `offset` on and puts a zero byte behind it. Blanks
// inside and at the end of the line are kept. On success the line end stays unread.
//
// A line that does not fit (more than kStatementBufferSize - 1 - offset characters) or
// that holds a zero byte is consumed whole, line end included, and nothing of it is kept:
// buffer.data[offset] is zero afterwards, so the buffer never holds a cut statement.
// Nothing is ever written past the buffer. `offset` must be below kStatementBufferSize.
//
// Only on a terminal: a line followed within kSettleMilliseconds (terminal.h) by more
// input than line ends is refused (kSpansLines), after the input has been quiet that
// long; line ends alone right behind the line are dropped. The rest of a menu line that
// readSelection has settled already is not waited for again. End of input leaves the
// stream readable for the next read. With a line editor, a stored statement joins the
// history of `prompt`, as does one refused for its length or for a byte the locale cannot
// decode (kUndecodable: `unreadable`, where given, takes the first such byte).
StatementRead readStatementLine(const Console& console, StatementBuffer& buffer, std::size_t offset,
                                const char* prompt = "", int* unreadable = nullptr);

// Throws away the rest of the current input line (and, on a terminal, everything else
// typed ahead), writes `prompt` to standard output, then waits for one more character.
// End of input ends the wait.
void waitForEnter(const Console& console, const char* prompt);

#endif  // PGMENU_CONSOLE_CONSOLE_INPUT_H_
