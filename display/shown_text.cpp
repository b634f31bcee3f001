/*
 * Rewrites control bytes as visible ASCII escapes and passes other bytes through. appendShownForm
 * walks the text from front to back, and showUnit judges the unit at the front by its first byte
 * and the encoding class, giving its size and, if needed, its escape. Unescaped units are only
 * stepped over, then copied as one run when an escape or the end of the text is reached.
 */
#include "display/shown_text.h"

#include "display/utf8.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHex(std::string& shown, const char* prefix, unsigned char c) {
  shown += prefix;
  shown += kHexDigits[c >> 4];
  shown += kHexDigits[c & 0x0F];
}

// The unit at the start of s[0, length): a byte, or a character in UTF-8. Where it is shown
// otherwise, its shown form is appended to `shown`.
struct Unit {
  std::size_t bytes;
  bool escaped;
};
Unit showUnit(std::string& shown, const unsigned char* s, std::size_t length,
              EncodingClass encoding, LineEnds line_ends) {
  // Needs length of at least 1, which the caller's loop ensures.
  const unsigned char c = s[0];
  if (c < 0x80) {
    if ((c >= 0x20 && c != 0x7F) || ((c == '\n' || c == '\t') && line_ends == LineEnds::kKept)) {
      return {1, false};
    }
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      appendHex(shown, "\\x", c);
    }
    return {1, true};
  }
  switch (encoding) {
    case EncodingClass::kUtf8: {
      const Utf8Sequence sequence = decodeUtf8(s, length);
      // A malformed sequence gives up only its first byte, as \xHH; the next call starts at the
      // byte after it.
      if (!sequence.well_formed) break;
      if (sequence.code_point <= 0x9F) {
        appendHex(shown, "\\u00", static_cast<unsigned char>(sequence.code_point));
        return {2, true};
      }
      return {sequence.bytes, false};
    }
    case EncodingClass::kUtf8AndIso8859: {
      const Utf8Sequence sequence = decodeUtf8(s, length);
      if (!sequence.well_formed) break;
      if (sequence.code_point <= 0x9F) {
        appendHex(shown, "\\u00", static_cast<unsigned char>(sequence.code_point));
        return {2, true};
      }
      bool holds_c1_byte = false;
      // The lead byte is at least C2, so only later bytes can fall in the range: C3 80 is escaped,
      // C3 A9 is kept.
      for (std::size_t i = 1; i < sequence.bytes; ++i) holds_c1_byte |= s[i] <= 0x9F;
      if (!holds_c1_byte) return {sequence.bytes, false};
      for (std::size_t i = 0; i < sequence.bytes; ++i) appendHex(shown, "\\x", s[i]);
      return {sequence.bytes, true};
    }
    case EncodingClass::kUnknown:
      if (c == 0xC2 && length >= 2 && s[1] >= 0x80 && s[1] <= 0x9F) {
        appendHex(shown, "\\u00", s[1]);
        return {2, true};
      }
      if (c <= 0x9F) break;
      return {1, false};
    case EncodingClass::kIso8859:
      if (c <= 0x9F) break;
      return {1, false};
    case EncodingClass::kEuc:
      if (c <= 0x9F && c != 0x8E && c != 0x8F) break;
      return {1, false};
    case EncodingClass::kAllLetters:
      return {1, false};
  }
  appendHex(shown, "\\x", c);
  return {1, true};
}

}  // namespace

bool appendShownForm(std::string& shown, const char* text, std::size_t length,
                     EncodingClass encoding, LineEnds line_ends) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  // text[0, kept) is shown as it is and not yet appended.
  std::size_t kept = 0;
  std::size_t at = 0;
  bool escaped_any = false;
  std::string form;
  while (at < length) {
    form.clear();
    const Unit unit = showUnit(form, s + at, length - at, encoding, line_ends);
    if (unit.escaped) {
      // For a, tab, b with tabs shown: at is 1, so "a" is copied, then \t, and kept becomes 2.
      shown.append(text + kept, at - kept);
      shown += form;
      kept = at + unit.bytes;
      escaped_any = true;
    }
    at += unit.bytes;
  }
  // Nothing has been appended yet, since runs are copied only alongside an escape.
  if (!escaped_any) return false;
  shown.append(text + kept, length - kept);
  return true;
}
