#ifndef PGMENU_CONSOLE_LINE_EDITOR_H_
#define PGMENU_CONSOLE_LINE_EDITOR_H_

#include <cstddef>
#include <memory>
#include <string>

#include "console/console.h"

// Line editing at a terminal: the cursor keys, Home/End, Backspace and Delete by whole
// character in the locale's encoding, Ctrl-A/E/K/U/W, Tab as a character of the line, and
// Up/Down and Ctrl-R through the lines of this run, kept in memory only, one history for
// each prompt. Every key is taken: a line longer than can be stored from it shows a mark
// of how far past the limit it is, the bell rings each time the line crosses the limit,
// and the reader refuses it whole on Enter. A byte the locale's encoding cannot decode is
// kept in the line as a mark of its own, and the line comes back with the same bytes.
// Pipes and files are never read through it.

// True when `console` reads from and writes to terminals and TERM names one that can be
// edited on: set, not "dumb", and described by the terminal database, or else drawn on as
// xterm, or else as vt100, should the database describe one of those. Always false where
// the platform's console does its own line editing.
bool lineEditingWanted(const Console& console);

// Which kind of prompt a line is read at: the menu or a statement's.
enum class LineKind { kMenu, kStatement };

// How many bytes of a line the reader can store, counted from the line's first character
// that is not white space (the reader drops what comes before it).
struct LineRoom {
  static constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);
  std::size_t bytes = kUnlimited;
  // At the menu: the room of the statement that may follow the number typed first, behind
  // the number and the white space after it; kUnlimited for a number that reads none.
  std::size_t (*behind_number)(int number) = nullptr;
};

enum class EditedLine {
  kLine,          // `line` holds the line, without its line end. A paste holding a NUL
                  // ends the line, the paste behind what was typed before it.
  kPasteOfLines,  // The line holds line ends: a paste holding them came in (`line` holds
                  // what was typed before it and the whole paste, its line ends as '\n'),
                  // or one was typed behind Ctrl-V.
  kEndOfInput,    // Ctrl-D on an empty line, or the terminal has gone.
  kInterrupted,   // Ctrl-C while the line was typed; what was typed is gone.
};

// How long a bracketed paste may pause before it is taken as ended without its end mark
// (a mark lost on a serial line, or a paste start typed by hand).
constexpr int kPasteQuietMilliseconds = 1000;

class LineEditor {
 public:
  // Sets up the editor on the console's terminals. Returns null when the platform has no
  // editor or it cannot be set up; the caller then reads the streams as they are.
  static std::unique_ptr<LineEditor> open(const Console& console);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Prints `prompt` and reads one line as the person edits it. Lines of the prompt before
  // its last line end are printed as they are; its last line is the editor's prompt, tabs
  // shown as blanks up to the next tab stop. While the line is read the terminal reports
  // pastes (bracketed paste); a paste with no line end inside goes into the line as text.
  // A paste whose end does not come within kPasteQuietMilliseconds of its last byte ends
  // there. Up, Down and Ctrl-R walk through the history named `history` (the text of the
  // prompt that the line answers, each prompt its own). A line past `room` is marked so in
  // front of the prompt ("[+12 bytes] "), and the bell rings each time it goes past. A
  // byte the locale's encoding cannot decode stands in the line as a mark and comes back in
  // `line` as it was sent; unreadableByte() then names the first such byte. Ctrl-C ends the
  // shown line with "^C".
  EditedLine read(const char* prompt, std::string& line, LineKind kind, const char* history,
                  const LineRoom& room);

  // The first byte of the last line read that the locale's encoding cannot decode, or -1.
  int unreadableByte() const;
  // The name of the encoding the editor reads the terminal in ("UTF-8").
  const char* encodingName() const;

  // Adds `text` to the history named `history`.
  void remember(const std::string& text, const char* history);

  // The readers' place in the last line read: what they have not taken yet. Kept here, as
  // a stream keeps its buffer, so that it passes from one read to the next.
  struct Pending {
    std::string text;             // The line with its line end.
    std::size_t next = 0;         // text[next, end) is unread.
    bool paste_of_lines = false;  // The line came with a paste of several lines.
    int unreadable_byte = -1;     // unreadableByte() of the line.
  };
  Pending pending;

  // What the platform's editor keeps; known to its own file only.
  struct State;

 private:
  explicit LineEditor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

#endif  // PGMENU_CONSOLE_LINE_EDITOR_H_
