#ifndef PGMENU_DISPLAY_SHOWN_TEXT_H_
#define PGMENU_DISPLAY_SHOWN_TEXT_H_

#include <cstddef>
#include <string>

// Text from the server written to a terminal is shown, not obeyed: a byte that would steer
// the terminal (move the cursor, retitle the window, ask it to answer) is written out as
// an escape of plain ASCII characters instead. A tab stays a tab.
//   LF                                             \n  (or kept, where a text keeps its lines)
//   CR                                             \r
//   every other C0 byte, and DEL                   \xHH  (ESC is \x1B)
//   in UTF-8, a C1 character U+0080-U+009F         \u00HH
//   in UTF-8, a byte that is part of no character  \xHH
//   in the ISO 8859 encodings, a byte 0x80-0x9F    \xHH
// In every other encoding the bytes above ASCII are letters or parts of a character and
// stay as they are.

// Which bytes above ASCII are controls, by client encoding.
enum class ControlSet {
  kUtf8,       // UTF-8: the C1 characters; a byte that is part of no character.
  kIso8859,    // LATIN1-LATIN10, ISO_8859_5-8: the bytes 0x80-0x9F.
  kAsciiOnly,  // Every other encoding: none.
};

// The control set of an encoding named as PostgreSQL names it ("UTF8", "LATIN1", ...).
ControlSet controlSetOf(const char* encoding_name);

enum class LineEnds { kShown, kKept };

// Appends to `shown` the shown form of `text` and returns true, or returns false and
// appends nothing when every byte of `text` is shown as it is.
bool appendShownForm(std::string& shown, const char* text, std::size_t length, ControlSet controls,
                     LineEnds line_ends);

#endif  // PGMENU_DISPLAY_SHOWN_TEXT_H_
