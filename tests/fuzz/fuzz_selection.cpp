// Reads selections from arbitrary bytes until the input ends, checking every read against
// the model: status, number (a number outside int saturates, so it is never 1 to 7) and how much
// of the input it consumed.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "input_model.h"
#include "support/memory_console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  MemoryConsole memory(input);
  const Console console = memory.console();
  std::size_t at = 0;
  for (;;) {
    const model::SelectionOutcome expected = model::selection(input, at);
    const Selection got = readSelection(console);
    FUZZ_CHECK(got.status == expected.status);
    if (got.status == SelectionStatus::kNumber) {
      if (expected.fits_int) {
        FUZZ_CHECK(got.number == expected.number);
      } else {
        FUZZ_CHECK(got.number == (expected.negative ? INT_MIN : INT_MAX));
      }
    }
    FUZZ_CHECK(input.empty() || std::ftell(console.in) == static_cast<long>(expected.next));
    if (got.status == SelectionStatus::kEndOfInput) break;
    FUZZ_CHECK(expected.next > at);  // Every read makes progress.
    at = expected.next;
  }
  return 0;
}
