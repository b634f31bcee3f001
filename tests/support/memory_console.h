#ifndef PGMENU_TESTS_SUPPORT_MEMORY_CONSOLE_H_
#define PGMENU_TESTS_SUPPORT_MEMORY_CONSOLE_H_

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"

// A Console over memory: input from a byte string (NULs allowed), output and errors
// collected in memory.
class MemoryConsole {
 public:
  explicit MemoryConsole(const std::string& input) : input_(input) {
    // fmemopen refuses a zero size; an empty stream is a stream at its end.
    in_ =
        input_.empty() ? std::fopen("/dev/null", "r") : fmemopen(input_.data(), input_.size(), "r");
    out_ = open_memstream(&out_data_, &out_size_);
    err_ = open_memstream(&err_data_, &err_size_);
  }
  MemoryConsole(const MemoryConsole&) = delete;
  MemoryConsole& operator=(const MemoryConsole&) = delete;
  ~MemoryConsole() {
    std::fclose(in_);
    std::fclose(out_);
    std::fclose(err_);
    std::free(out_data_);
    std::free(err_data_);
  }

  Console console() const { return Console{in_, out_, err_}; }

  // What output has reached the stream's memory so far, without flushing it.
  std::string outputSoFar() const { return std::string(out_data_, out_size_); }
  std::string output() {
    std::fflush(out_);
    return outputSoFar();
  }
  std::string errors() {
    std::fflush(err_);
    return std::string(err_data_, err_size_);
  }
  // Everything not yet read from the input.
  std::string unread() {
    std::string rest;
    for (int c = std::getc(in_); c != EOF; c = std::getc(in_)) rest += static_cast<char>(c);
    return rest;
  }

 private:
  std::string input_;
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  char* out_data_ = nullptr;
  std::size_t out_size_ = 0;
  char* err_data_ = nullptr;
  std::size_t err_size_ = 0;
};

#endif  // PGMENU_TESTS_SUPPORT_MEMORY_CONSOLE_H_
