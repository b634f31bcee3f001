#ifndef PGMENU_DISPLAY_DISPLAY_WIDTHS_H_
#define PGMENU_DISPLAY_DISPLAY_WIDTHS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/encoding.h"

// Counts the columns a text takes on a terminal in the session's client encoding, as libpq
// gives its characters' widths: a wide East Asian character takes two, a combining mark
// none. A byte that is not a printable character (a tab, a stray byte of a broken
// sequence) takes one. The listing's layout counts a value as far as its column; the pager
// counts a line whole.
class DisplayWidths {
 public:
  // `encoding` is libpq's number for the client encoding (PQclientEncoding). Counted for a
  // terminal of `terminal_encoding`, bytes in no encoding (SQL_ASCII) take the columns of
  // the characters the terminal makes of them.
  explicit DisplayWidths(int encoding, bool for_terminal = false,
                         const char* terminal_encoding = nullptr);

  // Counts what follows in the client encoding `encoding`.
  void countIn(int encoding);

  // No cap on columnsOf(): a text's whole width.
  static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

  // The columns `text` takes on a terminal, counted no further than `cap`: the lesser of
  // the two. A value's columns matter only up to its column's width, past which nothing
  // pads it; a line's screen lines need all of them.
  std::size_t columnsOf(const char* text, std::size_t length, std::size_t cap = kWhole) const;

 private:
  // The display width libpq gives each code point, asked for a whole block of 256 code
  // points when the first of them is met, and kept in a byte a block (4352 bytes): the
  // width all the block's characters take (so it is in most blocks: CJK, Hangul, most
  // alphabets), or where a block of mixed widths keeps 2 bits a code point (64 bytes).
  class Utf8Widths {
   public:
    Utf8Widths();

    // The width that every character of block `block` (its code points divided by 256)
    // takes, 0 to 2; or more when they differ or are not known yet, and of() must tell.
    unsigned uniform(std::uint32_t block) const { return blocks_[block]; }

    // The width that every character of block `block` takes, below 256 (the characters of
    // three bytes), or kNotUniform: in a byte a block, so that two of them can be told at
    // once. A block below U+0800, whose characters take fewer bytes, is never uniform here.
    static constexpr unsigned char kNotUniform = 0x80;
    unsigned threeByteUniform(unsigned block) const { return three_bytes_[block]; }

    // The columns of the code point `code_point`, whose whole UTF-8 sequence (in its
    // shortest form) is at `at`; `encoding` is libpq's number for UTF-8.
    std::size_t of(std::uint32_t code_point, const char* at, int encoding) {
      const unsigned block = blocks_[code_point >> 8];
      if (block < kUnknown) return block;
      if (block >= kFirstMixed) {
        const Mixed& widths = mixed_[block - kFirstMixed];
        const unsigned four = widths[(code_point & 0xFFu) >> 2];
        return (four >> ((code_point & 3u) * 2)) & 3u;
      }
      return learn(code_point, at, encoding);
    }

   private:
    // A block's entry: a width (0, 1 or 2) that all its characters take; kUnknown before
    // one is met; kAsked for a block of mixed widths met once kMaxMixed are kept, whose
    // code points go to libpq each time; kFirstMixed + n for the block mixed_[n].
    static constexpr unsigned char kUnknown = 3;
    static constexpr unsigned char kAsked = 4;
    static constexpr unsigned char kFirstMixed = 5;
    static constexpr std::size_t kMaxMixed = 256 - kFirstMixed;
    // Four code points a byte, the first in the low bits.
    using Mixed = std::array<unsigned char, 64>;
    // Asks libpq the width of every character of the code point's block, and then that
    // of the code point.
    std::size_t learn(std::uint32_t code_point, const char* at, int encoding);
    std::array<unsigned char, (0x10FFFF >> 8) + 1> blocks_{};
    std::array<unsigned char, 0x100> three_bytes_{};
    std::vector<Mixed> mixed_;
  };

  // The columns of text[at, length) in UTF-8 added to `columns`, counted up to `cap`.
  [[gnu::noinline]] std::size_t utf8ColumnsFrom(const char* text, std::size_t length,
                                                std::size_t cap, std::size_t at,
                                                std::size_t columns) const;
  std::size_t columnsByLibpq(const char* text, std::size_t length, std::size_t cap) const;

  int encoding_ = -1;  // The encoding the columns are counted in.
  bool utf8_ = false;
  bool for_terminal_;
  const char* terminal_encoding_;
  mutable Utf8Widths widths_;
};

#endif  // PGMENU_DISPLAY_DISPLAY_WIDTHS_H_
