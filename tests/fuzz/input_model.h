#ifndef PGMENU_TESTS_FUZZ_INPUT_MODEL_H_
#define PGMENU_TESTS_FUZZ_INPUT_MODEL_H_

// A plain model of how the console readers consume their input, written against the
// reading rules rather than the readers' code: the fuzz targets run a reader and the model
// side by side and stop at the first difference.

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console_input.h"

namespace model {

inline bool isSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline std::size_t skipSpace(const std::string& in, std::size_t at) {
  while (at < in.size() && isSpace(static_cast<unsigned char>(in[at]))) ++at;
  return at;
}

// Just past the line end at or after `at`, or the end of input.
inline std::size_t pastLine(const std::string& in, std::size_t at) {
  const std::size_t end = in.find('\n', at);
  return end == std::string::npos ? in.size() : end + 1;
}

struct SelectionOutcome {
  SelectionStatus status;
  bool fits_int;     // The digits, with their sign, make a number inside int.
  long long number;  // Valid when fits_int.
  bool negative;
  std::size_t next;  // Where the next read starts.
};

inline SelectionOutcome selection(const std::string& in, std::size_t at) {
  at = skipSpace(in, at);
  if (at == in.size()) return {SelectionStatus::kEndOfInput, false, 0, false, at};
  bool negative = false;
  if (in[at] == '+' || in[at] == '-') {
    negative = in[at] == '-';
    ++at;
  }
  std::size_t digits_end = at;
  while (digits_end < in.size() && in[digits_end] >= '0' && in[digits_end] <= '9') ++digits_end;
  if (digits_end == at) return {SelectionStatus::kNoNumber, false, 0, negative, pastLine(in, at)};
  // Leading zeros do not count towards the size.
  std::size_t first = at;
  while (first + 1 < digits_end && in[first] == '0') ++first;
  const std::string digits = in.substr(first, digits_end - first);
  bool fits = digits.size() <= 10;
  long long value = 0;
  if (fits) {
    value = std::strtoll(digits.c_str(), nullptr, 10);
    if (negative) value = -value;
    fits = value >= INT_MIN && value <= INT_MAX;
  }
  return {SelectionStatus::kNumber, fits, value, negative, digits_end};
}

struct LineOutcome {
  StatementRead status;
  std::string stored;  // Valid when kStored.
  std::size_t next;
};

inline LineOutcome statementLine(const std::string& in, std::size_t at, std::size_t offset) {
  at = skipSpace(in, at);
  if (at == in.size()) return {StatementRead::kEndOfInput, {}, at};
  std::size_t end = in.find('\n', at);
  if (end == std::string::npos) end = in.size();
  const std::string line = in.substr(at, end - at);
  const std::size_t consumed = end == in.size() ? end : end + 1;
  if (line.find('\0') != std::string::npos) return {StatementRead::kContainsNul, {}, consumed};
  if (line.size() > kStatementBufferSize - 1 - offset) {
    return {StatementRead::kTooLong, {}, consumed};
  }
  return {StatementRead::kStored, line, end};
}

}  // namespace model

// Stops the fuzzer with a message when a property does not hold.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

#endif  // PGMENU_TESTS_FUZZ_INPUT_MODEL_H_
