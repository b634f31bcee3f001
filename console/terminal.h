#ifndef PGMENU_CONSOLE_TERMINAL_H_
#define PGMENU_CONSOLE_TERMINAL_H_

#include <cstdio>

#include "console/console.h"

// What the console needs to know about the platform's terminal. Everything that differs
// between platforms for the console lives behind these calls.

// The standard streams, each marked with whether it is a terminal (a person typing, a
// screen), as opposed to a pipe or a file. Called once, at start-up.
Console standardConsole();

// The client encoding that text typed at and shown on the terminal is in, for libpq's
// client_encoding keyword, or an empty text when the terminal's encoding is not one that
// PostgreSQL has. Called once, at start-up, after the locale is taken from the
// environment (setlocale(LC_CTYPE, "")).
const char* terminalClientEncoding();

// Throws away everything typed ahead on the terminal `in`: what the stream holds and what
// the terminal holds and the stream has not read yet.
void discardTypeAhead(std::FILE* in);

// True when the terminal `in` holds more input that the stream has not read yet, at this
// very moment. Nobody types that fast: more input right after a line means a paste.
bool moreInputWaiting(std::FILE* in);

#endif  // PGMENU_CONSOLE_TERMINAL_H_
