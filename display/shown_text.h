#ifndef PGMENU_DISPLAY_SHOWN_TEXT_H_
#define PGMENU_DISPLAY_SHOWN_TEXT_H_

#include <cstddef>
#include <string>

#include "db/encoding.h"

// Text from the server written to a terminal is shown, not obeyed: a byte that would steer
// the terminal (move the cursor, retitle the window, ask it to answer) is written out as
// an escape of plain ASCII characters instead. A tab stays a tab. This is the one place
// that decides which bytes are controls.
//   LF                                             \n  (or kept, where a text keeps its lines)
//   CR                                             \r
//   every other C0 byte, and DEL                   \xHH  (ESC is \x1B)
// Above ASCII, by the class of the text's encoding:
//   UTF-8: a C1 character U+0080-U+009F            \u00HH
//          a byte that is part of no character     \xHH
//   ISO 8859: a byte 0x80-0x9F                     \xHH
//   unknown (SQL_ASCII, or a name not known), where the terminal may read the bytes
//   either as UTF-8 or one by one:
//          C2 80-C2 9F (a C1 character in UTF-8)   \u00HH
//          every other byte 0x80-0x9F              \xHH
//   all letters (the WIN and KOI8 code pages, the East Asian encodings): none.
// Every other byte stays as it is.

// The class by whose rules a text in the session's client encoding `encoding` (libpq's
// number; -1 while there is no session) is shown at a terminal. Where the terminal's own
// encoding is not known (the C locale, or a character set PostgreSQL has no name for), the
// terminal may read the bytes above ASCII either as UTF-8 or one by one, and the strictest
// rules, those of an unknown encoding, hold whatever the session's encoding.
EncodingClass shownClassOf(int encoding, bool terminal_encoding_known);

enum class LineEnds { kShown, kKept };

// Appends to `shown` the shown form of `text`, in an encoding of class `encoding`, and
// returns true; or returns false and appends nothing when every byte of `text` is shown
// as it is.
bool appendShownForm(std::string& shown, const char* text, std::size_t length,
                     EncodingClass encoding, LineEnds line_ends);

#endif  // PGMENU_DISPLAY_SHOWN_TEXT_H_
