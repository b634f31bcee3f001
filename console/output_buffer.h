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

  explicit OutputBuffer(std::FILE* out) : out_(out), data_(new char[kCapacity]) {}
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

  void appendChar(char c) {
    if (used_ == kCapacity) flush();
    data_[used_++] = c;
  }

  // Where the next byte goes, when the block has room for `bound` more bytes; null when it
  // has less. A writer that stays within the bound writes there directly, then calls
  // commit() with the end of what it wrote; nothing else may be appended in between.
  char* reserve(std::size_t bound) {
    return bound <= kCapacity - used_ ? data_.get() + used_ : nullptr;
  }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - data_.get()); }

  // Writes `text` at `to` padded with blanks to `width` (15 or 16) columns, and returns the
  // end of it, when every byte of it is printable ASCII (0x20 to 0x7E); returns null when
  // some byte is not, having written an unknown part of it. A value of up to 32 bytes is
  // checked and copied in one pass of fixed-size loads and stores that never read outside
  // it; one of fewer than `width` bytes may leave one more blank after its end, so the
  // room at `to` must be at least its length plus `width`, plus one.
  static char* putPrintable(char* to, const char* text, std::size_t length, std::size_t width) {
    if (length >= 16) {
      if (length > 32) return putLongPrintable(to, text, length);
      const Block16 head = load<Block16>(text);
      const Block16 tail = load<Block16>(text + length - 16);
      store(to, head);
      store(to + length - 16, tail);
      const std::uint64_t seen = unprintable(head.low) | unprintable(head.high) |
                                 unprintable(tail.low) | unprintable(tail.high);
      return (seen & kHigh64) == 0 ? to + length : nullptr;
    }
    std::memcpy(to, kBlanks, kBlankRun);
    if (length >= 8) {
      const auto head = load<std::uint64_t>(text);
      const auto tail = load<std::uint64_t>(text + length - 8);
      store(to, head);
      store(to + length - 8, tail);
      if (((unprintable(head) | unprintable(tail)) & kHigh64) != 0) return nullptr;
    } else if (length >= 4) {
      const auto head = load<std::uint32_t>(text);
      const auto tail = load<std::uint32_t>(text + length - 4);
      store(to, head);
      store(to + length - 4, tail);
      if (((unprintable(head) | unprintable(tail)) & kHigh32) != 0) return nullptr;
    } else if (length > 0) {
      const auto first = static_cast<unsigned char>(text[0]);
      const auto middle = static_cast<unsigned char>(text[length / 2]);
      const auto last = static_cast<unsigned char>(text[length - 1]);
      to[0] = text[0];
      to[length / 2] = text[length / 2];
      to[length - 1] = text[length - 1];
      if (!isPrintableByte(first) || !isPrintableByte(middle) || !isPrintableByte(last))
        return nullptr;
    }
    return to + (length < width ? width : length);
  }

  // True when every byte of `text` is printable ASCII (0x20 to 0x7E).
  static bool isPrintable(const char* text, std::size_t length);

  // Writes out what is collected and flushes the stream.
  void flush();

  // The errno of the first failed write, or 0.
  int writeError() const { return write_error_; }

 private:
  static constexpr char kBlanks[] =
      "                                                                ";
  static constexpr std::size_t kBlankCount = sizeof(kBlanks) - 1;
  // What the common case copies at once; at most kBlankCount.
  static constexpr std::size_t kBlankRun = 16;
  static_assert(kBlankRun <= kBlankCount, "the run is cut from kBlanks");

  // Sixteen bytes, loaded and stored as one.
  struct Block16 {
    std::uint64_t low;
    std::uint64_t high;
  };
  static constexpr std::uint64_t kHigh64 = 0x8080808080808080u;
  static constexpr std::uint32_t kHigh32 = 0x80808080u;

  // Sets the high bit of the lowest byte of `word` that is not printable ASCII, and of no
  // byte when all are (the bits above the lowest such byte are of no meaning): a byte
  // below 0x20 borrows into its high bit, 0x7F carries into it, and 0x80 and above have it.
  template <typename Word>
  static Word unprintable(Word word) {
    constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
    return static_cast<Word>(word | (word - kOnes * 0x20) | (word + kOnes));
  }
  static bool isPrintableByte(unsigned char c) { return c >= 0x20 && c < 0x7F; }

  template <typename Word>
  static Word load(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  template <typename Word>
  static void store(char* at, const Word& word) {
    std::memcpy(at, &word, sizeof word);
  }

  // putPrintable() of a value longer than 32 bytes.
  static char* putLongPrintable(char* to, const char* text, std::size_t length);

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
  std::unique_ptr<char[]> data_;
  // data_[0, used_ - 1] holds output not yet written to out_.
  std::size_t used_ = 0;
  int write_error_ = 0;
};

#endif  // PGMENU_CONSOLE_OUTPUT_BUFFER_H_
