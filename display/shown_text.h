#ifndef PGMENU_DISPLAY_SHOWN_TEXT_H_
#define PGMENU_DISPLAY_SHOWN_TEXT_H_

#include <cstddef>
#include <string>

#include "display/encoding_class.h"

// Text from the server written to a terminal is shown, not obeyed: a byte that would steer
// the terminal (move the cursor, retitle the window, ask it to answer) is written out as
// an escape of plain ASCII characters instead. This is the one place that decides which
// bytes are controls.
//   LF                                             \n  (or kept, where a text keeps its lines)
//   tab                                            \t  (or kept, where a text keeps its lines)
//   CR                                             \r
//   every other C0 byte, and DEL                   \xHH  (ESC is \x1B)
// Above ASCII, by the class of encoding (shownClassOf in display/encoding_class.h):
//   UTF-8: a C1 character U+0080-U+009F            \u00HH
//          a byte that is part of no character     \xHH
//   ISO 8859: a byte 0x80-0x9F                     \xHH
//   EUC: a byte 0x80-0x9F but SS2 and SS3 (8E, 8F)  \xHH
//   unknown (a terminal of no known encoding, a session encoding not known here), where
//   the bytes may be read either as UTF-8 or one by one:
//          C2 80-C2 9F (a C1 character in UTF-8)   \u00HH
//          every other byte 0x80-0x9F              \xHH
//   UTF-8 and ISO 8859 both: as UTF-8, and a character holding a byte 0x80-0x9F is
//          written out byte by byte                \xHH\xHH
//   all letters (the WIN and KOI8 code pages, the East Asian encodings but EUC's): none.
// Every other byte stays as it is.

// A text that keeps its lines (a message) keeps its line feeds and tabs; a value shows them.
enum class LineEnds { kShown, kKept };

// Appends to `shown` the shown form of `text`, in an encoding of class `encoding`, and
// returns true; or returns false and appends nothing when every byte of `text` is shown
// as it is.
bool appendShownForm(std::string& shown, const char* text, std::size_t length,
                     EncodingClass encoding, LineEnds line_ends);

#endif  // PGMENU_DISPLAY_SHOWN_TEXT_H_
