#ifndef PGMENU_CONSOLE_INTERRUPT_H_
#define PGMENU_CONSOLE_INTERRUPT_H_

// What a stop request means to a reader that waits for the person's input.
enum class ReadBreak {
  kNone,         // Nothing that concerns the read: it goes on.
  kInterrupted,  // Ctrl-C at a terminal: what was typed is dropped, and the menu stays or
                 // comes back.
  kStop,         // SIGTERM or SIGHUP: nothing read is sent; the loop ends the program
                 // (stopRequested, takeStopRequest in stop_signals.h).
};

// Takes the stop requests that came (takeStopEvents) and says what they mean to a reader
// of the terminal (`is_terminal`) or of a pipe. Through a pipe, Ctrl-C ends the program
// by SIGINT here.
ReadBreak takeReadBreak(bool is_terminal);

#endif  // PGMENU_CONSOLE_INTERRUPT_H_
