#include "console/output_buffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
  EXPECT_TRUE(written == expected);
}

TEST(OutputBuffer, ReportsAFailedWrite) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  {
    OutputBuffer out(full);
    out.append("row\n", 4);
    out.flush();
    EXPECT_EQ(out.writeError(), ENOSPC);
  }
  std::fclose(full);
}

// Where the listing's own lines go after a stop depends on whether what was written ends
// a line: across flushes and blocks, and not by what is still held.
TEST(OutputBuffer, KnowsWhetherWhatItWroteEndsALine) {
  const std::string block(OutputBuffer::kCapacity + 3, 'x');
  const struct {
    const char* label;
    std::vector<std::string> flushed;  // Each appended, then flushed.
    std::string held;                  // Appended last, not flushed.
    bool at_line_start;
  } cases[] = {
      {"nothing written", {}, "", true},
      {"a whole line", {"a\n"}, "", true},
      {"part of a line", {"a\nb"}, "", false},
      {"the line end in a later flush", {"ab", "\n"}, "", true},
      {"a line end still held", {"ab"}, "\n", false},
      {"a value larger than the block", {"a\n" + block}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryStream stream;
    OutputBuffer out(stream.get());
    for (const std::string& text : c.flushed) {
      out.append(text.data(), text.size());
      out.flush();
    }
    out.append(c.held.data(), c.held.size());
    EXPECT_EQ(out.atLineStart(), c.at_line_start);
    EXPECT_FALSE(out.cut());
    out.drop();
  }
}

}  // namespace
