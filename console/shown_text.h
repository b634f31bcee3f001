#ifndef PGMENU_CONSOLE_SHOWN_TEXT_H_
#define PGMENU_CONSOLE_SHOWN_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Text from the server written to a terminal is shown, not obeyed: a byte that would steer
// the terminal (move the cursor, retitle the window, ask it to answer) is written out as
// an escape of plain ASCII characters instead. A tab stays a tab.
//   LF                                             \n  (or kept, where a text keeps its lines)
//   CR                                             \r
//   every other C0 byte, and DEL                   \xHH  (ESC is \x1B)
//   in UTF-8, a C1 character U+0080-U+009F         \u00HH
//   in UTF-8, a byte that is part of no character  \xHH
//   in the ISO 8859 encodings, a byte 0x80-0x9F    \xHH
// In every other encoding the bytes above ASCII are letters or parts of a character and
// stay as they are.

// Which bytes above ASCII are controls, by client encoding.
enum class ControlSet {
  kUtf8,       // UTF-8: the C1 characters; a byte that is part of no character.
  kIso8859,    // LATIN1-LATIN10, ISO_8859_5-8: the bytes 0x80-0x9F.
  kAsciiOnly,  // Every other encoding: none.
};

// The control set of an encoding named as PostgreSQL names it ("UTF8", "LATIN1", ...).
ControlSet controlSetOf(const char* encoding_name);

enum class LineEnds { kShown, kKept };

namespace shown_text_detail {

// Nonzero, in high bits of bytes only, exactly when `word` holds a byte above ASCII, below a
// blank, or DEL. A borrow starts only at such a byte, so the bits past the first one found
// may be off, never the answer.
template <typename Word>
Word controlBits(Word word) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
  constexpr Word kSpaces = kOnes * 0x20;
  constexpr Word kDels = kOnes * 0x7F;
  const Word dels = word ^ kDels;
  return (word | ((word - kSpaces) & ~word) | ((dels - kOnes) & ~dels)) & (kOnes * 0x80);
}

template <typename Word>
Word load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace shown_text_detail

// True when `text` holds a byte that may need a shown form: a C0 byte (a tab included), DEL
// or any byte above ASCII. Text of printable ASCII only, the common case, needs none and
// is told apart whole words at a time; a short text or the tail of a long one is covered
// by loads that overlap, never by reading past its end.
inline bool mayNeedShownForm(const char* text, std::size_t length) {
  using shown_text_detail::controlBits;
  using shown_text_detail::load;
  if (length >= 8) {
    std::uint64_t seen = controlBits(load<std::uint64_t>(text + length - 8));
    for (std::size_t i = 0; i + 8 <= length; i += 8)
      seen |= controlBits(load<std::uint64_t>(text + i));
    return seen != 0;
  }
  if (length >= 4) {
    return (controlBits(load<std::uint32_t>(text)) |
            controlBits(load<std::uint32_t>(text + length - 4))) != 0;
  }
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F) return true;
  }
  return false;
}

// Appends to `shown` the shown form of `text` and returns true, or returns false and
// appends nothing when every byte of `text` is shown as it is.
bool appendShownForm(std::string& shown, const char* text, std::size_t length, ControlSet controls,
                     LineEnds line_ends);

#endif  // PGMENU_CONSOLE_SHOWN_TEXT_H_
