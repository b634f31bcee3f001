// Reads statement lines at both offsets, each followed by a selection read, from arbitrary
// bytes until the input ends. Checks that nothing is written outside the buffer's text
// area, that an accepted statement is its input line without the leading white space,
// byte for byte, that a refused line is consumed whole and leaves no text behind, and that
// the reads consume exactly what the model says.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "input_model.h"
#include "support/memory_console.h"

namespace {

// The buffer with guard bytes on both sides, to see any write outside it.
struct GuardedBuffer {
  char before[32];
  StatementBuffer buffer;
  char after[32];
};

constexpr char kGuard = 'G';
constexpr char kPrefixByte = 'P';

bool guardsIntact(const GuardedBuffer& guarded) {
  for (std::size_t i = 0; i < sizeof guarded.before; ++i) {
    if (guarded.before[i] != kGuard || guarded.after[i] != kGuard) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  MemoryConsole memory(input);
  const Console console = memory.console();
  GuardedBuffer guarded;
  std::memset(guarded.before, kGuard, sizeof guarded.before);
  std::memset(guarded.after, kGuard, sizeof guarded.after);

  std::size_t at = 0;
  for (int round = 0;; ++round) {
    // Offsets 28 and 0 in turn, as choice 2 and choices 3 to 6 read them.
    const std::size_t offset = round % 2 == 0 ? 28 : 0;
    std::memset(guarded.buffer.data, kPrefixByte, sizeof guarded.buffer.data);

    const model::LineOutcome expected = model::statementLine(input, at, offset);
    const StatementRead got = readStatementLine(console, guarded.buffer, offset);
    FUZZ_CHECK(got == expected.status);
    FUZZ_CHECK(guardsIntact(guarded));
    for (std::size_t i = 0; i < offset; ++i) FUZZ_CHECK(guarded.buffer.data[i] == kPrefixByte);
    const char* text = guarded.buffer.data + offset;
    const void* zero = std::memchr(text, '\0', kStatementBufferSize - offset);
    FUZZ_CHECK(zero != nullptr);  // The text always ends inside the buffer.
    const std::string stored(text, static_cast<std::size_t>(static_cast<const char*>(zero) - text));
    if (got == StatementRead::kStored) {
      FUZZ_CHECK(stored == expected.stored);
    } else {
      FUZZ_CHECK(stored.empty());  // Never a cut statement.
    }
    FUZZ_CHECK(input.empty() || std::ftell(console.in) == static_cast<long>(expected.next));
    if (got == StatementRead::kEndOfInput) break;
    at = expected.next;

    const model::SelectionOutcome selection = model::selection(input, at);
    const Selection read = readSelection(console);
    FUZZ_CHECK(read.status == selection.status);
    if (read.status == SelectionStatus::kNumber && selection.fits_int) {
      FUZZ_CHECK(read.number == selection.number);
    }
    FUZZ_CHECK(std::ftell(console.in) == static_cast<long>(selection.next));
    if (read.status == SelectionStatus::kEndOfInput) break;
    at = selection.next;
  }
  return 0;
}
