#ifndef PGMENU_CONSOLE_TERMINAL_H_
#define PGMENU_CONSOLE_TERMINAL_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/stop_dispatch.h"
#include "console/terminal_facts.h"

// What the console needs to know about the platform's terminal. Everything that differs
// between platforms for the console lives behind these calls.

// Opens the null device on each standard descriptor (input, output, error) that the
// program was started with closed, as daemons do, so that no descriptor of the program's
// own takes its number (and is read as input, or written to as output). Called first, at
// start-up. On Windows the standard handles are not numbers the program could take: a
// missing one stays missing.
void claimStandardStreams();

// The standard streams, each marked with whether it is a terminal (a person typing, a
// screen), as opposed to a pipe or a file, as the terminal's facts first decided here say
// (probeTerminal in console/terminal_facts.h). Called once, at start-up.
Console standardConsole();

// What the platform says of the terminal now: the standard streams' kinds, TERM and its
// description in the terminal database (POSIX), and the window's size (POSIX).
TerminalProbe platformTerminalProbe();

// Takes the character type of the terminal's locale from the environment where the
// platform keeps the terminal's encoding there (POSIX: setlocale(LC_CTYPE, "")). On
// Windows the console's code page is the encoding, and the C runtime stays in the C
// locale, which writes the bytes as they are. Called once, at start-up, at a terminal.
void takeTerminalLocale();

// PostgreSQL's name of the encoding that text typed at and shown on the terminal is in
// ("UTF8", "LATIN1", "SQL_ASCII" for plain ASCII), or an empty text when PostgreSQL has
// none for it: one table for each platform. POSIX reads it from the locale
// (nl_langinfo(CODESET), named by clientEncodingOfCodeset in console/terminal_facts.h),
// after takeTerminalLocale; in the C or POSIX locale, which is also what a LANG naming a
// locale not installed leaves, the terminal is taken to be UTF-8, as most terminals a
// board meets are. Windows reads it from the console's code page.
const char* terminalClientEncoding();

// True where the terminal's encoding is taken to be UTF-8 by the C locale's rule above:
// the program's character type is the C or POSIX locale (POSIX). Always false on Windows,
// where the console's code page names the encoding.
bool terminalLocaleIsPlain();

// Throws away everything typed ahead on the terminal `in`: what the stream holds and what
// the terminal holds and the stream has not read yet.
void discardTypeAhead(std::FILE* in);

// How long the terminal must stay quiet after a line for the line to count as typed by
// hand. At 300 baud a byte takes 33 ms, and nobody types the next key within 50 ms of
// Enter: more input sooner than that is the rest of a paste.
constexpr int kSettleMilliseconds = 50;

// True when `stream` is a terminal (a person typing, a screen), not a pipe, a file or a
// stream in memory. The standard streams are one as the terminal's facts say
// (terminalFacts in console/terminal_facts.h), decided when the terminal was probed;
// any other stream is asked of the system.
bool isTerminalStream(std::FILE* stream);

// Writes `length` bytes of `text` to the terminal `out`, a piece at a time as the terminal
// takes them, waiting through the one wait meanwhile (output held by Ctrl-S, a slow
// serial line). A stop request that comes while it waits ends the write: the rest is not
// written. Returns 0, or the error of a failed write. `written`, where given, takes how
// many bytes the terminal took: fewer than `length` with 0 returned means a stop ended it.
int writeToTerminal(std::FILE* out, const char* text, std::size_t length,
                    std::size_t* written = nullptr);

// Writes `length` bytes of `text` to `out` as a listing writes its rows. Where `out` is a
// terminal, or on POSIX any standard stream, the writes wait through the one wait, and a
// stop request that has come gives up the rest (as writeToTerminal). Returns 0, or the
// error of a failed write; `written`, where given, takes how many bytes were written.
int writeOutput(std::FILE* out, const char* text, std::size_t length,
                std::size_t* written = nullptr);

// Writes `text` to `stream`. At a Windows console the bytes go to the console as they
// are, which reads them in its code page, as writeToTerminal writes them; elsewhere, and
// on POSIX, through the stream.
void writeText(std::FILE* stream, bool is_terminal, const std::string& text);

// Flushes `stream`, a terminal, once the terminal takes output, waiting through the one
// wait meanwhile (output held by Ctrl-S): a stop is so seen while it waits. Once an
// ending signal has come, a terminal that takes nothing now gets nothing: the text stays
// unwritten, as the program is ending.
void flushToTerminal(std::FILE* stream);

// Throws away what is written to `out` and not shown yet: what the stream holds and, at a
// terminal, what the terminal has queued for the screen. True at a terminal: the screen
// may then end anywhere before the last byte written.
bool discardPendingOutput(std::FILE* out);

enum class Settled {
  kQuiet,        // Nothing but line ends came.
  kMoreInput,    // Something other than line ends came: the line was part of a paste.
  kInterrupted,  // A stop came that breaks the line (takeReadBreak has taken it).
};

// Waits until the terminal `in` has been quiet for kSettleMilliseconds, throwing away
// whatever comes meanwhile and the stream has not read. Line ends alone are the rest of an
// Enter that sends CR LF, or a scanner's suffix.
Settled settleInput(std::FILE* in);

// Waits until `in` has something to give (a byte, its end or an error) or a stop breaks
// the wait in `phase`, and says which (stop_dispatch.h). Returns kNone at once when the
// stream holds bytes it has buffered or put back, or has no descriptor (a stream in
// memory). `is_terminal` says whether `in` is the terminal a person types at.
ReadBreak waitForInput(std::FILE* in, bool is_terminal, StopPhase phase);

// True when the stream `in` holds bytes it has buffered or put back, which a read takes
// without asking the terminal. False where the C library does not tell.
bool streamHoldsInput(std::FILE* in);

// True when the bytes the stream `in` has buffered, up to the next line end, hold `byte`.
// False where the C library does not tell.
bool bufferedLineHolds(std::FILE* in, char byte);

// True when the terminal `in` reads in its own line mode and echoes the line end that
// ends a line, so that the cursor stands at a line's start once a line has been read.
bool terminalEchoesLineEnds(std::FILE* in);

// True when the terminal `in` echoes a control key that it turns into a signal, as "^C":
// the cursor then no longer stands at a line's start.
bool terminalEchoesControlKeys(std::FILE* in);

// Reads one byte of `in`, as std::getc does. On Windows a read of a pipe cannot be woken
// by a stop: while it blocks, a Ctrl-C is left to the system, which ends the program (as
// SIGINT through a pipe at a prompt ends it on POSIX, where the connection is closed
// first and an open transaction said to be rolled back).
int getInputByte(std::FILE* in, bool is_terminal);

// What an empty read (EOF) of the terminal means when it was a stop request's doing: on
// Windows the console's Ctrl-C ends a read before its handler has recorded it, so the
// request is waited for a moment. kNone: it was the end of input.
ReadBreak breakOfEmptyRead(bool is_terminal, StopPhase phase);

// Saves the modes of the terminal `in` (when it is one) for restoreTerminal, then keeps
// its queues (keepTerminalQueues). Called once, at start-up, before anything else changes
// the modes.
void saveTerminal(std::FILE* in, std::FILE* out);

// While the program runs in the foreground of its terminal (POSIX), the terminal keeps
// its queues on the interrupt, quit and suspend keys (NOFLSH): Ctrl-C, Ctrl-\ and Ctrl-Z
// drop neither output not shown yet nor input typed ahead. The program drops them itself
// where a stop means to: a stopped listing's output (discardPendingOutput) and the line
// being typed at Ctrl-C (discardTypeAhead in the line-mode readers and the settle time).
// Set at start-up and again each time the program goes on after Ctrl-Z (a shell gives the
// terminal back its own modes meanwhile); restoreTerminal gives the person's setting back.
void keepTerminalQueues();

// Notes whether the terminal's bracketed paste mode is on, so that restoreTerminal turns
// it off only where it was turned on.
void noteBracketedPaste(bool on);

// Gives the terminal back as it was at start-up: the saved modes, set at once (a terminal
// whose output Ctrl-S holds would never drain), its output resumed, and bracketed paste
// off. From the background too, without being stopped for it. Harmless when nothing was
// saved; safe to call more than once.
void restoreTerminal();

#endif  // PGMENU_CONSOLE_TERMINAL_H_
