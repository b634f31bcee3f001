#ifndef PGMENU_CONSOLE_READ_BREAK_H_
#define PGMENU_CONSOLE_READ_BREAK_H_

#include "console/stop_table.h"

// What a stop means to a reader that waits for the person's input.
enum class ReadBreak {
  kNone,         // Nothing that concerns the read: it goes on.
  kInterrupted,  // Ctrl-C at a terminal: what was typed is dropped, and the menu stays or
                 // comes back.
  kEnd,          // The program is to end (endSignal in stop_events.h): nothing read is
                 // sent, and the loop closes the connection and ends the program.
};

// Takes the stops that came (takeStopEvents) and says what they mean to a reader in
// `phase` (kMenu, kPrompt, kSettle or kLastEnter), as the stop table has it for a
// terminal (`is_terminal`) or a pipe. Where the table ends the program at once, it ends
// here. Once an ending signal has come, every read breaks with kEnd.
ReadBreak takeReadBreak(StopPhase phase, bool is_terminal);

#endif  // PGMENU_CONSOLE_READ_BREAK_H_
