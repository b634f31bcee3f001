#ifndef PGMENU_CONSOLE_INTERRUPT_H_
#define PGMENU_CONSOLE_INTERRUPT_H_

// Ctrl-C pressed while the person is typing at a terminal. The program's Ctrl-C handler
// notes the press; a reader whose wait for input the signal broke takes the note and
// drops what was typed on the line.

// Notes a Ctrl-C pressed while a reader waits at a terminal. Safe in a signal handler.
void noteTypingInterrupt();

// True when a Ctrl-C was noted since the last call; the note is cleared.
bool takeTypingInterrupt();

#endif  // PGMENU_CONSOLE_INTERRUPT_H_
