/*
 * Wraps open_memstream() so that code writing to a FILE can be checked as a string.
 */
#ifndef PGMENU_TESTS_SUPPORT_MEMORY_STREAM_H_
#define PGMENU_TESTS_SUPPORT_MEMORY_STREAM_H_

#include <cstdio>
#include <cstdlib>
#include <string>

// A stream that collects what is written to it in memory.
class MemoryStream {
 public:
  MemoryStream() : stream_(open_memstream(&data_, &size_)) {}
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  ~MemoryStream() {
    std::fclose(stream_);
    std::free(data_);
  }
  std::FILE* get() const { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  // Declared before stream_ so that these initializers run first; run later, they would overwrite
  // what open_memstream() stored here.
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

#endif  // PGMENU_TESTS_SUPPORT_MEMORY_STREAM_H_
