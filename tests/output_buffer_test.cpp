#include "console/output_buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal_facts.h"
#include "support/memory_stream.h"

namespace {

TEST(OutputBuffer, PadsToTheWidthAndNeverCuts) {
  struct Case {
    const char* label;
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {"empty", "", std::string(15, ' ')},
      {"short", "ab", "ab" + std::string(13, ' ')},
      {"fourteen", std::string(14, 'x'), std::string(14, 'x') + " "},
      {"exactly fifteen", std::string(15, 'y'), std::string(15, 'y')},
      {"longer", std::string(40, 'z'), std::string(40, 'z')},
      {"tab inside", "a\tb", "a\tb" + std::string(12, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryStream stream;
    {
      // The inner scope ends the buffer's life before the stream is read. Nothing here calls
      // flush(), so the bytes must have arrived by then.
      OutputBuffer out(stream.get());
      out.appendPadded(c.value.data(), c.value.size(), 15);
    }
    EXPECT_EQ(stream.text(), c.written);
  }
}

TEST(OutputBuffer, KeepsEveryByteAcrossFullBlocks) {
  MemoryStream stream;
  std::string expected;
  {
    OutputBuffer out(stream.get());
    // Rows that do not divide the block evenly, and one value larger than the block.
    for (int row = 0; row < 100000; ++row) {
      // Values run from r0 to r99999, two to six bytes, so 15 - value.size() cannot wrap below
      // zero.
      const std::string value = "r" + std::to_string(row);
      out.appendPadded(value.data(), value.size(), 15);
      out.appendChar('\n');
      expected += value + std::string(15 - value.size(), ' ') + "\n";
    }
    const std::string huge(OutputBuffer::kCapacity + 7, 'h');
    out.append(huge.data(), huge.size());
    out.appendPadded("end", 3, 15);
    expected += huge + "end" + std::string(12, ' ');
  }
  const std::string written = stream.text();
  EXPECT_EQ(written.size(), expected.size());
  // EXPECT_EQ would print both strings, over 1.6 million bytes each, on a mismatch.
  EXPECT_TRUE(written == expected);
}

TEST(OutputBuffer, ReportsAFailedWrite) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  {
    OutputBuffer out(full);
    out.append("row\n", 4);
    // Four bytes may simply wait in the buffer; the error shows once they are pushed to the
    // device.
    out.flush();
    EXPECT_EQ(out.writeError(), ENOSPC);
  }
  std::fclose(full);
}

// A pseudo-terminal whose screen side takes everything written to it, read away by a
// thread of its own so that no write waits for room.
class DrainedTerminal {
 public:
  DrainedTerminal() {
    screen_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (screen_ < 0 || grantpt(screen_) != 0 || unlockpt(screen_) != 0) return;
    const int fd = open(ptsname(screen_), O_WRONLY | O_NOCTTY);
    if (fd < 0) return;
    termios modes{};
    tcgetattr(fd, &modes);
    cfmakeraw(&modes);  // The bytes as written: no CR put before each line end.
    tcsetattr(fd, TCSANOW, &modes);
    stream_ = fdopen(fd, "w");
    reader_ = std::thread([this] {
      char bytes[4096];
      while (read(screen_, bytes, sizeof bytes) > 0) {
      }
    });
  }
  DrainedTerminal(const DrainedTerminal&) = delete;
  DrainedTerminal& operator=(const DrainedTerminal&) = delete;
  ~DrainedTerminal() {
    if (stream_ != nullptr) std::fclose(stream_);  // The reader then reads the end.
    if (reader_.joinable()) reader_.join();
    if (screen_ >= 0) close(screen_);
  }
  std::FILE* get() const { return stream_; }

 private:
  int screen_ = -1;
  std::FILE* stream_ = nullptr;
  std::thread reader_;
};

// Where the listing's own lines go after a stop depends on whether what was written to the
// terminal ends a line (the terminal's cursor): across flushes and blocks, and not by what
// is still held. A drop after something was written leaves it inside a line.
TEST(OutputBuffer, NotesWhetherWhatItWroteToTheTerminalEndsALine) {
  const std::string block(OutputBuffer::kCapacity + 3, 'x');
  const struct {
    const char* label;
    std::vector<std::string> flushed;  // Each appended, then flushed.
    std::string held;                  // Appended last, not flushed.
    bool at_line_start;                // Before the drop.
    bool after_drop;
  } cases[] = {
      {"nothing written", {}, "", true, true},
      {"a whole line", {"a\n"}, "", true, false},
      {"part of a line", {"a\nb"}, "", false, false},
      {"the line end in a later flush", {"ab", "\n"}, "", true, false},
      {"a line end still held", {"ab"}, "\n", false, false},
      {"a value larger than the block", {"a\n" + block}, "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DrainedTerminal terminal;
    ASSERT_NE(terminal.get(), nullptr);
    noteLineStart(true);
    OutputBuffer out(terminal.get());
    for (const std::string& text : c.flushed) {
      out.append(text.data(), text.size());
      out.flush();
    }
    out.append(c.held.data(), c.held.size());
    EXPECT_EQ(terminalFacts().at_line_start, c.at_line_start);
    EXPECT_FALSE(out.cut());
    out.drop();
    EXPECT_EQ(terminalFacts().at_line_start, c.after_drop);
  }
  noteLineStart(true);
}

// Writes to a pipe or a file are not the terminal's: its cursor stays where it stood.
TEST(OutputBuffer, LeavesTheTerminalsCursorAloneElsewhere) {
  MemoryStream stream;
  noteLineStart(true);
  {
    OutputBuffer out(stream.get());
    out.append("part", 4);
    out.flush();
    out.drop();
  }
  EXPECT_TRUE(terminalFacts().at_line_start);
}

}  // namespace
