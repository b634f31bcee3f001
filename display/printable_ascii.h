#ifndef PGMENU_DISPLAY_PRINTABLE_ASCII_H_
#define PGMENU_DISPLAY_PRINTABLE_ASCII_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The row pass's fast way: a value of printable ASCII alone takes a byte a column and has
// no shown form, so it is checked and copied at once, with loads and stores of fixed size.
// Anything else takes the display's general path.
class PrintableAscii {
 public:
  // Writes `text` at `to` padded with blanks to `width` (15 or 16) columns, and returns the
  // end of it, when every byte of it is printable ASCII (0x20 to 0x7E); returns null when
  // some byte is not, having written an unknown part of it. A value of up to 32 bytes is
  // checked and copied in one pass of fixed-size loads and stores that never read outside
  // it; one of fewer than `width` bytes may leave one more blank after its end, so the
  // room at `to` must be at least its length plus `width`, plus one.
  static char* put(char* to, const char* text, std::size_t length, std::size_t width) {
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
    return putLong(to, text, length);
  }

  // True when every byte of `text` is printable ASCII (0x20 to 0x7E).
  static bool all(const char* text, std::size_t length) {
    return noneOf<Unprintable>(reinterpret_cast<const unsigned char*>(text), length);
  }

  // Where the first byte above ASCII (0x80 or more) in s[at, length) is, or `length`.
  static std::size_t nextAboveAscii(const unsigned char* s, std::size_t at, std::size_t length) {
    return firstOf<AboveAscii>(s, at, length);
  }

 private:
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
  static void putBlanks(char* to) { std::memcpy(to, "                ", 16); }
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

  template <typename Word, typename Byte>
  static Word load(const Byte* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  template <typename Word>
  static void store(char* at, const Word& word) {
    std::memcpy(at, &word, sizeof word);
  }

  // The kinds of byte noneOf() and firstOf() look for: word() sets the high bit of the
  // lowest such byte of a word (bits above it may be of no meaning) and of none when there
  // is none; byte() tells one byte.
  struct Unprintable {
    static constexpr bool kFindsZero = true;  // A zero byte is one it looks for.
    static std::uint64_t word(std::uint64_t w) { return unprintable(w) & kHigh64; }
    static bool byte(unsigned char c) { return !isPrintableByte(c); }
  };
  struct AboveAscii {
    static constexpr bool kFindsZero = false;
    static std::uint64_t word(std::uint64_t w) { return w & kHigh64; }
    static bool byte(unsigned char c) { return c >= 0x80; }
  };

  // Whether s[0, length) holds no byte of kind `Kind`: the words' finds gathered with no
  // test a word, the last word of a text of eight bytes or more ending with the text.
  template <typename Kind>
  static bool noneOf(const unsigned char* s, std::size_t length) {
    if (length >= 8) {
      std::uint64_t found = Kind::word(load<std::uint64_t>(s + length - 8));
      for (std::size_t at = 0; at + 8 <= length; at += 8) {
        found |= Kind::word(load<std::uint64_t>(s + at));
      }
      return found == 0;
    }
    for (std::size_t at = 0; at < length; ++at) {
      if (Kind::byte(s[at])) return false;
    }
    return true;
  }

  // Where the first byte of kind `Kind` in s[at, length) is, or `length`: a word of eight
  // bytes at a time, the last word of a text of eight bytes or more ending with the text
  // and overlapping the one before.
  template <typename Kind>
  static std::size_t firstOf(const unsigned char* s, std::size_t at, std::size_t length) {
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (length >= 8) {
      for (; at + 8 <= length; at += 8) {
        const std::uint64_t found = Kind::word(load<std::uint64_t>(s + at));
        if (found != 0) return at + (static_cast<std::size_t>(__builtin_ctzll(found)) >> 3);
      }
      if (at == length) return at;
      // The last bytes: the word that ends the text, shifted past those before `at`. The
      // zero bytes shifted in lie past the end, where a find of one is the end.
      const std::uint64_t found =
          Kind::word(load<std::uint64_t>(s + length - 8) >> ((at - (length - 8)) * 8));
      if (found == 0) return length;
      const std::size_t first = at + (static_cast<std::size_t>(__builtin_ctzll(found)) >> 3);
      if (Kind::kFindsZero && first > length) return length;
      return first;
    }
#else
    for (; at + 8 <= length; at += 8) {
      if (Kind::word(load<std::uint64_t>(s + at)) != 0) break;
    }
#endif
    while (at < length && !Kind::byte(s[at])) ++at;
    return at;
  }

  // put() of a value longer than 32 bytes.
  static char* putLong(char* to, const char* text, std::size_t length);
};

#endif  // PGMENU_DISPLAY_PRINTABLE_ASCII_H_
