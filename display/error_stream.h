#ifndef PGMENU_DISPLAY_ERROR_STREAM_H_
#define PGMENU_DISPLAY_ERROR_STREAM_H_

#include "console/console.h"

// The error stream's writers. On a terminal, a text from the server is shown, not obeyed
// (display/shown_text.h), by the stricter of the session's client encoding at that moment
// and the terminal's (shownClassOf in display/encoding_class.h).

// Writes "<what> failed: <reason>" to the error stream. The output stream is flushed
// first so that the two streams stay in order when they share one terminal or pipe.
// A line end is added only where `reason` lacks one (libpq's error texts bring their own);
// an empty reason gets none. On a terminal the reason is shown, its line ends kept, and the
// text starts a line of its own (startLine in console/console.h).
void writeFailure(const Console& console, const char* what, const char* reason);

// Writes a text the server sent on its own (a notice, a warning) to the error stream, in
// order with the output stream; on a terminal shown as a failure's reason is, on a line of
// its own.
void writeNotice(const Console& console, const char* message);

#endif  // PGMENU_DISPLAY_ERROR_STREAM_H_
