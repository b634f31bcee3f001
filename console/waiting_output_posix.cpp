#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "console/stop_events.h"
#include "console/wait.h"
#include "console/waiting_output.h"

namespace {

// How a waiting stream reaches its descriptor.
enum class Way {
  kOwn,     // A non-blocking descriptor of the program's own.
  kSocket,  // The inherited socket, each send non-blocking (MSG_DONTWAIT).
  kFile,    // The inherited descriptor of a file, which never waits for a reader.
  kPieces,  // The inherited descriptor, a piece at a time once the wait says there is room.
};

struct Sink {
  std::FILE* stream = nullptr;  // Null while the slot is free.
  bool terminal = false;
  int inherited = -1;
  int fd = -1;  // What is written to.
  Way way = Way::kFile;
  std::size_t piece = PIPE_BUF;
  // Set while writeGivingUpOnStop writes: any stop request pending gives up the rest.
  bool giving_up_on_stop = false;
};

// The standard output and error streams.
Sink sinks[2];

// Set once the program ends: what cannot be written now is given up.
bool ending = false;

// How long a write waits before it tries again where the wait said there was room and the
// write took nothing.
constexpr int kRetryMilliseconds = 20;

// The sink of `stream`, or with a null `stream` a free one; null when there is none.
Sink* sinkOf(const std::FILE* stream) {
  Sink* found = std::find_if(std::begin(sinks), std::end(sinks),
                             [stream](const Sink& sink) { return sink.stream == stream; });
  return found != std::end(sinks) ? found : nullptr;
}

bool endingNow() { return ending || endSignal() != 0; }

bool givingUp(const Sink& sink) {
  return endingNow() || (sink.giving_up_on_stop && stopEventPending());
}

ssize_t writeSome(const Sink& sink, const char* text, std::size_t length) {
  if (sink.way == Way::kSocket) return send(sink.fd, text, length, MSG_DONTWAIT);
  // A terminal's piece where a stop may end the write: once given up, the screen stands at
  // a line's start where it can, and never inside a character.
  if (sink.terminal && sink.giving_up_on_stop) {
    length = pieceLength(text, length, std::min(sink.piece, kTerminalPiece));
  }
  return write(sink.fd, text, sink.way == Way::kPieces ? std::min(length, sink.piece) : length);
}

// Writes `length` bytes of `text` to `sink` through the one wait. Returns 0 when they are
// written or given up, else the error of the failed write; `written`, where given, takes
// how many were written.
int writeAll(Sink& sink, const char* text, std::size_t length, std::size_t* written = nullptr) {
  const std::size_t whole = length;
  // The wait said there was room: the next write tells whether there was.
  bool room_said = false;
  bool woken = false;
  int error = 0;
  while (length > 0) {
    if (sink.way != Way::kPieces || room_said) {
      const ssize_t n = writeSome(sink, text, length);
      if (n > 0) {
        text += n;
        length -= static_cast<std::size_t>(n);
        room_said = false;
        // A listing's block stops between two pieces once a stop has come.
        if (length > 0 && sink.giving_up_on_stop && givingUp(sink)) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        error = n == 0 ? EIO : errno;
        break;
      }
    }
    if (givingUp(sink)) break;
    const Deadline deadline = endingNow() ? Clock::now() : kNoDeadline;
    // Where the wait's word was not kept, the next try comes a moment later; the wake-up
    // is heard meanwhile.
    const bool retry_later = room_said && sink.way != Way::kPieces;
    const WaitResult waited =
        retry_later
            ? waitFor(-1, WaitDirection::kWrite, std::min(deadline, deadlineIn(kRetryMilliseconds)))
            : waitFor(sink.fd, WaitDirection::kWrite, deadline);
    room_said = waited == WaitResult::kReady;
    if (waited == WaitResult::kWoken) {
      woken = true;
      if (givingUp(sink)) break;
    } else if (waited == WaitResult::kDeadline && endingNow()) {
      break;
    }
  }
  // The wait took the wake-up: what woke it is for the next wait to see.
  if (woken) wakeMainFlow();
  if (written != nullptr) *written = whole - length;
  return error;
}

ssize_t writeStream(void* cookie, const char* buffer, std::size_t size) {
  const int error = writeAll(*static_cast<Sink*>(cookie), buffer, size);
  if (error != 0) {
    errno = error;
    return -1;
  }
  // What was given up counts as written: the stream drops it.
  return static_cast<ssize_t>(size);
}

// A descriptor of the program's own for what `fd` writes to, opened anew and
// non-blocking, or -1.
int openAnew(int fd, bool terminal) {
  constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int own = open(path.c_str(), kFlags);
  if (own >= 0 || !terminal) return own;
  // Without /proc a terminal is still found by its name.
  char name[256] = {};
  return ttyname_r(fd, name, sizeof name) == 0 ? open(name, kFlags) : -1;
}

}  // namespace

std::FILE* openWaitingStream(int fd) {
  Sink* sink = sinkOf(nullptr);
  struct stat status {};
  if (sink == nullptr || fstat(fd, &status) != 0) return nullptr;
  sink->inherited = fd;
  sink->fd = fd;
  const bool terminal = descriptorIsTerminal(fd);
  sink->terminal = terminal;
  if (terminal || S_ISFIFO(status.st_mode)) {
    const int own = openAnew(fd, terminal);
    if (own >= 0) {
      sink->fd = own;
      sink->way = Way::kOwn;
    } else {
      // Once a pipe has room it takes PIPE_BUF bytes at once; a terminal ready for output
      // takes kTerminalPiece, unless Ctrl-S holds it.
      sink->way = Way::kPieces;
      sink->piece = terminal ? kTerminalPiece : PIPE_BUF;
    }
  } else if (S_ISSOCK(status.st_mode)) {
    sink->way = Way::kSocket;
  } else {
    sink->way = Way::kFile;
  }
  const cookie_io_functions_t functions{nullptr, writeStream, nullptr, nullptr};
  std::FILE* stream = fopencookie(sink, "w", functions);
  if (stream == nullptr) {
    if (sink->fd != fd) close(sink->fd);
    return nullptr;
  }
  std::setvbuf(stream, nullptr, _IOFBF, BUFSIZ);
  sink->stream = stream;
  return stream;
}

int inheritedDescriptor(std::FILE* stream) {
  const Sink* sink = sinkOf(stream);
  return sink != nullptr ? sink->inherited : fileno(stream);
}

bool isWaitingStream(std::FILE* stream) { return stream != nullptr && sinkOf(stream) != nullptr; }

int writeGivingUpOnStop(std::FILE* stream, const char* text, std::size_t length,
                        std::size_t* written) {
  Sink* sink = sinkOf(stream);
  errno = 0;
  if (written != nullptr) *written = 0;
  if (sink == nullptr) {
    const std::size_t taken = std::fwrite(text, 1, length, stream);
    if (written != nullptr) *written = taken;
    if (taken != length) return errno != 0 ? errno : EIO;
    return 0;
  }
  sink->giving_up_on_stop = true;
  int error = std::fflush(stream) != 0 ? (errno != 0 ? errno : EIO) : 0;
  if (error == 0) error = writeAll(*sink, text, length, written);
  sink->giving_up_on_stop = false;
  return error;
}

std::size_t pieceLength(const char* text, std::size_t length, std::size_t piece) {
  if (length <= piece) return length;
  const void* line_end = memrchr(text, '\n', piece);
  if (line_end != nullptr) {
    return static_cast<std::size_t>(static_cast<const char*>(line_end) - text) + 1;
  }
  std::size_t end = piece;
  while (end > piece - 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

void flushWaitingStreamsAtEnd() {
  ending = true;
  for (const Sink& sink : sinks) {
    if (sink.stream != nullptr) std::fflush(sink.stream);
  }
  std::fflush(stdout);
  std::fflush(stderr);
}
