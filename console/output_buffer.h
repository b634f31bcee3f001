#ifndef PGMENU_CONSOLE_OUTPUT_BUFFER_H_
#define PGMENU_CONSOLE_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Collects output in one large block and writes it to `out` when the block is full, so
// that a long listing costs a few large writes instead of one per value.
class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;

  // At a terminal the writes wait through the one wait for the terminal to take them, and
  // a stop request that comes meanwhile drops what is left of the block.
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
  // the screen and not shown yet.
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
  char* end() { return data_.get() + used_; }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - data_.get()); }

  // Writes `text` at `to` padded with blanks to `width` (15 or 16) columns, and returns the
  // end of it, when every byte of it is printable ASCII (0x20 to 0x7E); returns null when
  // some byte is not, having written an unknown part of it. A value of up to 32 bytes is
  // checked and copied in one pass of fixed-size loads and stores that never read outside
  // it; one of fewer than `width` bytes may leave one more blank after its end, so the
  // room at `to` must be at least its length plus `width`, plus one.
  static char* putPrintable(char* to, const char* text, std::size_t length, std::size_t width) {
    if (length < 16) {
      // Padded to `width`, which is at least the length.
      putBlanks(to);
      bool printable = true;
      if (length >= 8) {
        printable = copyPrintable8To15(to, text, length);
      } else if (length >= 4) {
        printable = copyPrintable4To7(to, text, length);
      } else if (length > 0) {
        const auto first = static_cast<unsigned char>(text[0]);
        const auto middle = static_cast<unsigned char>(text[length / 2]);
        const auto last = static_cast<unsigned char>(text[length - 1]);
        to[0] = text[0];
        to[length / 2] = text[length / 2];
        to[length - 1] = text[length - 1];
        printable = isPrintableByte(first) && isPrintableByte(middle) && isPrintableByte(last);
      }
      return printable ? to + width : nullptr;
    }
    if (length <= 32) return copyPrintable16To32(to, text, length) ? to + length : nullptr;
    return putLongPrintable(to, text, length);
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

  // Copy `length` bytes (in the range each name gives) with two loads and two stores of
  // fixed size that overlap where needed, and tell whether all of them are printable
  // ASCII. With SSE2, a byte b is printable exactly when b + 1, as a signed byte, is above
  // 0x20; elsewhere the words are checked by unprintable().
#if defined(__SSE2__)
  static void putBlanks(char* to) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_set1_epi8(' '));
  }
  static __m128i printableBytes(__m128i bytes) {
    return _mm_cmpgt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(' '));
  }
  static bool copyPrintable16To32(char* to, const char* text, std::size_t length) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + length - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + length - 16), tail);
    return _mm_movemask_epi8(_mm_and_si128(printableBytes(head), printableBytes(tail))) == 0xFFFF;
  }
  static bool copyPrintable8To15(char* to, const char* text, std::size_t length) {
    const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text));
    const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + length - 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), head);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + length - 8), tail);
    return _mm_movemask_epi8(printableBytes(_mm_unpacklo_epi64(head, tail))) == 0xFFFF;
  }
#else
  static void putBlanks(char* to) { std::memcpy(to, kBlanks, kBlankRun); }
  static bool copyPrintable16To32(char* to, const char* text, std::size_t length) {
    const auto a = load<std::uint64_t>(text);
    const auto b = load<std::uint64_t>(text + 8);
    const auto c = load<std::uint64_t>(text + length - 16);
    const auto d = load<std::uint64_t>(text + length - 8);
    store(to, a);
    store(to + 8, b);
    store(to + length - 16, c);
    store(to + length - 8, d);
    return ((unprintable(a) | unprintable(b) | unprintable(c) | unprintable(d)) & kHigh64) == 0;
  }
  static bool copyPrintable8To15(char* to, const char* text, std::size_t length) {
    return copyPrintableWords<std::uint64_t>(to, text, length);
  }
#endif
  static bool copyPrintable4To7(char* to, const char* text, std::size_t length) {
    return copyPrintableWords<std::uint32_t>(to, text, length);
  }
  template <typename Word>
  static bool copyPrintableWords(char* to, const char* text, std::size_t length) {
    const auto head = load<Word>(text);
    const auto tail = load<Word>(text + length - sizeof(Word));
    store(to, head);
    store(to + length - sizeof(Word), tail);
    constexpr Word kHigh = static_cast<Word>(static_cast<Word>(~Word{0}) / 0xFF * 0x80);
    return ((unprintable(head) | unprintable(tail)) & kHigh) == 0;
  }

  static constexpr std::uint64_t kHigh64 = 0x8080808080808080u;

  // Sets the high bit of the lowest byte of `word` that is not printable ASCII, and of no
  // byte when all are (the bits above the lowest such byte are of no meaning). With y the
  // word plus 0x01 in each byte: a byte of 0x7F and above sets y's high bit (0xFF by its
  // carry and the borrow below), one below 0x20 leaves y below 0x21, which borrows.
  template <typename Word>
  static Word unprintable(Word word) {
    constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
    const auto y = static_cast<Word>(word + kOnes);
    return static_cast<Word>(y | (y - kOnes * 0x21));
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
  bool out_is_terminal_;
  std::unique_ptr<char[]> data_;
  // data_[0, used_ - 1] holds output not yet written to out_.
  std::size_t used_ = 0;
  int write_error_ = 0;
};

#endif  // PGMENU_CONSOLE_OUTPUT_BUFFER_H_
