#ifndef PGMENU_CONSOLE_TERMINAL_H_
#define PGMENU_CONSOLE_TERMINAL_H_

#include <cstdio>

// What the console readers need to know about the platform's terminal. Everything that
// differs between platforms for the console lives behind these three calls.

// True when `in` is an interactive terminal (a person typing), false for a pipe or file.
bool isInteractive(std::FILE* in);

// Throws away everything typed ahead on the terminal `in`: what the stream holds and what
// the terminal holds and the stream has not read yet.
void discardTypeAhead(std::FILE* in);

// True when the terminal `in` holds more input that the stream has not read yet, at this
// very moment. Nobody types that fast: more input right after a line means a paste.
bool moreInputWaiting(std::FILE* in);

#endif  // PGMENU_CONSOLE_TERMINAL_H_
