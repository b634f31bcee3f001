#ifndef PGMENU_CONSOLE_TERMINAL_H_
#define PGMENU_CONSOLE_TERMINAL_H_

#include <cstdio>

#include "console/console.h"

// What the console needs to know about the platform's terminal. Everything that differs
// between platforms for the console lives behind these calls.

// The standard streams, each marked with whether it is a terminal (a person typing, a
// screen), as opposed to a pipe or a file. Called once, at start-up.
Console standardConsole();

// Takes the character type of the terminal's locale from the environment where the
// platform keeps the terminal's encoding there (POSIX: setlocale(LC_CTYPE, "")). On
// Windows the console's code page is the encoding, and the C runtime stays in the C
// locale, which writes the bytes as they are. Called once, at start-up, at a terminal.
void takeTerminalLocale();

// PostgreSQL's name of the encoding that text typed at and shown on the terminal is in
// ("UTF8", "LATIN1", "SQL_ASCII" for plain ASCII), or an empty text when PostgreSQL has
// none for it. POSIX reads it from the locale (nl_langinfo(CODESET)), after
// takeTerminalLocale; Windows from the console's code page.
const char* terminalClientEncoding();

// Throws away everything typed ahead on the terminal `in`: what the stream holds and what
// the terminal holds and the stream has not read yet.
void discardTypeAhead(std::FILE* in);

// How long the terminal must stay quiet after a line for the line to count as typed by
// hand. At 300 baud a byte takes 33 ms, and nobody types the next key within 50 ms of
// Enter: more input sooner than that is the rest of a paste.
constexpr int kSettleMilliseconds = 50;

// Waits until the terminal `in` has been quiet for kSettleMilliseconds, throwing away
// whatever comes meanwhile and the stream has not read. Returns true when something other
// than line ends (CR, LF) came: the line before it was part of a paste. Line ends alone
// are the rest of an Enter that sends CR LF, or a scanner's suffix.
bool settleInput(std::FILE* in);

#endif  // PGMENU_CONSOLE_TERMINAL_H_
