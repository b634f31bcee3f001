#ifndef PGMENU_CONSOLE_OUTPUT_BUFFER_H_
#define PGMENU_CONSOLE_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

// Collects output in one large block and writes it to `out` when the block is full, so
// that a long listing costs a few large writes instead of one per value.
class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;

  // The writes wait through the one wait for a terminal or a pipe to take them (writeOutput
  // in console/terminal.h), and a stop request that comes meanwhile drops what is left of
  // the block.
  explicit OutputBuffer(std::FILE* out);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  ~OutputBuffer() { flush(); }

  void append(const char* text, std::size_t length) {
    if (length > kCapacity - used_) {
      flush();
      if (length > kCapacity) {
        writeBlock(text, length);
        return;
      }
    }
    std::memcpy(data_.get() + used_, text, length);
    used_ += length;
  }

  // Appends `text` and pads it with blanks to `width` characters; a longer text is kept
  // whole.
  void appendPadded(const char* text, std::size_t length, std::size_t width) {
    // The common case, once per value of a listing: a short value and a narrow column with
    // room in the block. A fixed run of blanks goes first (one store), the value over it.
    if (length < width && width <= kBlankRun && kCapacity - used_ >= kBlankRun) {
      char* to = data_.get() + used_;
      std::memcpy(to, kBlanks, kBlankRun);
      copyShort(to, text, length);
      used_ += width;
      return;
    }
    if (length >= width) {
      append(text, length);
      return;
    }
    appendPaddedSlowly(text, length, width);
  }

  // Drops what the block holds and has not written, and at a terminal what is queued for
  // the screen and not shown yet. The terminal's cursor is then taken to stand inside a
  // line (TerminalFacts::at_line_start) once anything was written: how much of it reached
  // the screen is not known.
  void drop();

  void appendChar(char c) {
    if (used_ == kCapacity) flush();
    data_[used_++] = c;
  }

  // Where the next byte goes, when the block has room for `bound` more bytes; null when it
  // has less. A writer that stays within the bound writes there directly, then calls
  // commit() with the end of what it wrote; nothing else may be appended in between.
  char* reserve(std::size_t bound) { return hasRoom(bound) ? end() : nullptr; }
  bool hasRoom(std::size_t bound) const { return bound <= kCapacity - used_; }
  // True when the block holds nothing not yet written.
  bool empty() const { return used_ == 0; }
  char* end() { return data_.get() + used_; }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - data_.get()); }

  // Writes out what is collected and flushes the stream.
  void flush();

  // From now on the blocks go to `sink` instead of the stream: sink(context, text, length)
  // takes them and returns 0 or the errno of a failed write.
  using Sink = int (*)(void* context, const char* text, std::size_t length);
  void divert(Sink sink, void* context) {
    sink_ = sink;
    sink_context_ = context;
  }

  // The errno of the first failed write, or 0.
  int writeError() const { return write_error_; }

  // True once a stop request ended a write to the terminal early: the rest of that block,
  // and everything after it, is dropped unwritten.
  bool cut() const { return cut_; }

 private:
  static constexpr char kBlanks[] =
      "                                                                ";
  static constexpr std::size_t kBlankCount = sizeof(kBlanks) - 1;
  // What the common case copies at once; at most kBlankCount.
  static constexpr std::size_t kBlankRun = 16;
  static_assert(kBlankRun <= kBlankCount, "the run is cut from kBlanks");

  // Copies fewer than kBlankRun bytes with loads and stores of fixed size that overlap
  // where the length is not one of those sizes; it never reads past `length` bytes.
  static void copyShort(char* to, const char* from, std::size_t length) {
    // cppcheck-suppress knownConditionTrueFalse
    static_assert(kBlankRun <= 16, "two words of eight bytes cover a short value");
    if (length >= 8) {
      copyWord<std::uint64_t>(to, from);
      copyWord<std::uint64_t>(to + length - 8, from + length - 8);
    } else if (length >= 4) {
      copyWord<std::uint32_t>(to, from);
      copyWord<std::uint32_t>(to + length - 4, from + length - 4);
    } else if (length > 0) {
      to[0] = from[0];
      to[length / 2] = from[length / 2];
      to[length - 1] = from[length - 1];
    }
  }
  template <typename Word>
  static void copyWord(char* to, const char* from) {
    Word word;
    std::memcpy(&word, from, sizeof word);
    std::memcpy(to, &word, sizeof word);
  }

  void appendPaddedSlowly(const char* text, std::size_t length, std::size_t width);
  void writeBlock(const char* text, std::size_t length);

  std::FILE* out_;
  // Whether out_ is the terminal, as the terminal's facts say (isTerminalStream).
  bool out_is_terminal_;
  std::unique_ptr<char[]> data_;
  // data_[0, used_ - 1] holds output not yet written to out_.
  std::size_t used_ = 0;
  int write_error_ = 0;
  bool cut_ = false;
  bool written_any_ = false;
  Sink sink_ = nullptr;
  void* sink_context_ = nullptr;
};

#endif  // PGMENU_CONSOLE_OUTPUT_BUFFER_H_
