#ifndef PGMENU_CONSOLE_WAITING_OUTPUT_H_
#define PGMENU_CONSOLE_WAITING_OUTPUT_H_

#include <cstddef>
#include <cstdio>

// The standard output and error streams of POSIX systems, written through the one wait
// (console/wait.h), so that a stop is heard while a pipe that nobody reads or a terminal
// that Ctrl-S holds takes nothing.
//
// A waiting stream writes to a descriptor of the program's own: the terminal or the pipe
// opened anew (/proc/self/fd/N), non-blocking. That is a new open file description, so the
// descriptor the program inherited, which the shell and the programs beside it share,
// keeps its flags. When a write takes nothing, the stream waits for room in the one wait;
// where the wait says there is room and the next write still takes nothing (a serial
// line held by Ctrl-S), it tries again a little later, still in the wait. A file takes
// every write at once and is written as it is. Where nothing can be opened anew (no
// /proc, a socket), the inherited descriptor is written a piece at a time once the wait
// says it has room, which a pipe keeps and a terminal may not.
//
// Once SIGTERM or SIGHUP has come, what the stream cannot write now is given up: the
// program is ending. A Ctrl-C leaves it waiting, for whoever waits next to act on.

// Once a terminal is ready for output it takes at least this many bytes without
// blocking: a serial line's buffer and a pseudo-terminal's are larger. Every write to a
// terminal goes in pieces of at most this size.
constexpr std::size_t kTerminalPiece = 2048;

// Makes a waiting stream that writes to the inherited descriptor `fd` (1 or 2). Returns
// null when the C library cannot make one; the caller then keeps the standard stream.
std::FILE* openWaitingStream(int fd);

// The descriptor the program inherited under `stream`: that of a waiting stream, or the
// stream's own (fileno) for any other.
int inheritedDescriptor(std::FILE* stream);

// True when the descriptor `fd` is a terminal: for the standard descriptors as the
// terminal's facts say (console/terminal_facts.h).
bool descriptorIsTerminal(int fd);

// True when `stream` is a waiting stream.
bool isWaitingStream(std::FILE* stream);

// Writes what the waiting stream `stream` holds and then `length` bytes of `text`, through
// the one wait, as a listing writes its rows: a stop request that has come and not been
// taken yet (stopEventPending) gives up the rest, and leaves the request for the one who
// runs the statement. At a terminal the writes then end at a line end where they can, and
// never inside a UTF-8 character (pieceLength). Returns 0, or the error of a failed write;
// `written`, where given, takes how many bytes were written.
int writeGivingUpOnStop(std::FILE* stream, const char* text, std::size_t length,
                        std::size_t* written = nullptr);

// How much of `text` one write takes: at most `piece` bytes, ending at the last line end
// within them, so that a stop between two writes leaves the screen at the start of a line.
// A line longer than that ends its piece before a UTF-8 sequence that does not fit whole.
// (No client encoding has a line end inside a character.)
std::size_t pieceLength(const char* text, std::size_t length, std::size_t piece);

// Writes what the waiting streams and the standard streams hold as the program ends: what
// cannot be written now is given up, and so is every later write of the waiting streams.
void flushWaitingStreamsAtEnd();

#endif  // PGMENU_CONSOLE_WAITING_OUTPUT_H_
