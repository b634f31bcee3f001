#include "display/shown_text.h"

#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The length of the well-formed UTF-8 character at the start of s[0, length), or 0 when
// these bytes begin none (a stray continuation byte, a cut or overlong sequence, a
// surrogate, a value past U+10FFFF).
std::size_t wholeUtf8Length(const unsigned char* s, std::size_t length) {
  const unsigned char lead = s[0];
  std::size_t bytes = 0;
  unsigned char low = 0x80;  // The bounds of the second byte; later ones are 0x80-0xBF.
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    bytes = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    bytes = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    bytes = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes > length || s[1] < low || s[1] > high) return 0;
  for (std::size_t i = 2; i < bytes; ++i) {
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  }
  return bytes;
}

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
Unit showUnit(std::string& shown, const unsigned char* s, std::size_t length, ControlSet controls,
              LineEnds line_ends) {
  const unsigned char c = s[0];
  if (c < 0x80) {
    if ((c >= 0x20 && c != 0x7F) || c == '\t' || (c == '\n' && line_ends == LineEnds::kKept)) {
      return {1, false};
    }
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      appendHex(shown, "\\x", c);
    }
    return {1, true};
  }
  if (controls == ControlSet::kIso8859) {
    if (c > 0x9F) return {1, false};
    appendHex(shown, "\\x", c);
    return {1, true};
  }
  if (controls == ControlSet::kUtf8) {
    const std::size_t bytes = wholeUtf8Length(s, length);
    if (bytes == 0) {
      appendHex(shown, "\\x", c);
      return {1, true};
    }
    if (c == 0xC2 && s[1] <= 0x9F) {
      appendHex(shown, "\\u00", s[1]);
      return {2, true};
    }
    return {bytes, false};
  }
  return {1, false};
}

}  // namespace

ControlSet controlSetOf(const char* encoding_name) {
  if (std::strcmp(encoding_name, "UTF8") == 0) return ControlSet::kUtf8;
  constexpr const char* kIso8859[] = {
      "LATIN1", "LATIN2", "LATIN3",  "LATIN4",     "LATIN5",     "LATIN6",     "LATIN7",
      "LATIN8", "LATIN9", "LATIN10", "ISO_8859_5", "ISO_8859_6", "ISO_8859_7", "ISO_8859_8",
  };
  for (const char* name : kIso8859) {
    if (std::strcmp(encoding_name, name) == 0) return ControlSet::kIso8859;
  }
  return ControlSet::kAsciiOnly;
}

bool appendShownForm(std::string& shown, const char* text, std::size_t length, ControlSet controls,
                     LineEnds line_ends) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  // text[0, kept) is shown as it is and not yet appended.
  std::size_t kept = 0;
  std::size_t at = 0;
  bool escaped_any = false;
  std::string form;
  while (at < length) {
    form.clear();
    const Unit unit = showUnit(form, s + at, length - at, controls, line_ends);
    if (unit.escaped) {
      shown.append(text + kept, at - kept);
      shown += form;
      kept = at + unit.bytes;
      escaped_any = true;
    }
    at += unit.bytes;
  }
  if (!escaped_any) return false;
  shown.append(text + kept, length - kept);
  return true;
}
