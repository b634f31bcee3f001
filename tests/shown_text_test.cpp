/*
 * Checks how text is rewritten before a terminal gets it: control bytes become visible escapes
 * such as \x1B, and which bytes count as controls depends on the encoding class. The byte tests go
 * through shownAs, which folds the answer and the output of appendShownForm into one string to
 * compare. The last two tests cover where a class comes from: encodingClassOf takes one encoding
 * name, shownClassOf a session's encoding and a terminal's.
 */
#include "display/shown_text.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>

#include "display/encoding_class.h"

namespace {

// The text as a terminal is given it, or "(as is)" when it is given the bytes unchanged.
std::string shownAs(const std::string& text, EncodingClass encoding,
                    LineEnds line_ends = LineEnds::kShown) {
  std::string shown = "[";  // What was there before stays.
  // False means the text needs no escape and the caller uses its own bytes. Giving that answer a
  // string of its own makes a case fail if the function returns true with an unchanged copy.
  if (!appendShownForm(shown, text.data(), text.size(), encoding, line_ends)) {
    EXPECT_EQ(shown, "[") << "nothing is appended to a text shown as it is";
    return "(as is)";
  }
  EXPECT_EQ(shown.substr(0, 1), "[");
  return shown.substr(1);
}

TEST(ShownForm, EachClassOfByteAtItsEdges) {
  constexpr EncodingClass kUtf8 = EncodingClass::kUtf8;
  constexpr EncodingClass kLatin = EncodingClass::kIso8859;
  constexpr EncodingClass kOther = EncodingClass::kAllLetters;
  constexpr EncodingClass kUnknown = EncodingClass::kUnknown;
  // A letter passes only if it is valid UTF-8 and holds no byte from 0x80 to 0x9F. U+00DB is C3
  // 9B, so both its bytes are escaped; U+00E9 is C3 A9 and passes.
  constexpr EncodingClass kBoth = EncodingClass::kUtf8AndIso8859;
  constexpr EncodingClass kEuc = EncodingClass::kEuc;
  struct Case {
    const char* label;
    // Not a char pointer: the NUL case has three bytes and would end after its first.
    std::string text;
    EncodingClass encoding;
    std::string shown;
  };
  // Some literals are split after \x9b because a hex escape takes in all hex digits that follow,
  // and \x9b2 would not fit a char.
  const Case cases[] = {
      {"printable ASCII", "alice 10 ~ !", kUtf8, "(as is)"},
      {"tab", "a\tb", kUtf8, "a\\tb"},
      {"LF and CR", "a\nb\r\n", kUtf8, "a\\nb\\r\\n"},
      {"ESC, BEL, BS", "\x1b]0;x\x07\x08", kUtf8, "\\x1B]0;x\\x07\\x08"},
      {"0x01", "\x01", kUtf8, "\\x01"},
      {"0x1F, last of C0", "\x1f", kUtf8, "\\x1F"},
      {"0x20 blank, first printable", " ", kUtf8, "(as is)"},
      {"0x7E, last printable", "~", kUtf8, "(as is)"},
      {"0x7F DEL", "a\x7f", kUtf8, "a\\x7F"},
      {"a NUL inside the text", std::string("a\0b", 3), kUtf8, "a\\x00b"},
      {"UTF-8: U+0080, first C1", "\u0080", kUtf8, "\\u0080"},
      {"UTF-8: U+009B CSI", "\u009b2J", kUtf8, "\\u009B2J"},
      {"UTF-8: U+009F, last C1", "\u009f", kUtf8, "\\u009F"},
      {"UTF-8: U+00A0, first after C1", "\u00a0", kUtf8, "(as is)"},
      {"UTF-8: letters of every length", "caf\u00e9 \u65e5 \U0001F600", kUtf8, "(as is)"},
      {"UTF-8: C1 between letters", "\u00e9\u0085\u00e9", kUtf8, "\u00e9\\u0085\u00e9"},
      {"UTF-8: a sequence cut short", "ab\xe6\x97", kUtf8, "ab\\xE6\\x97"},
      {"UTF-8: cut by an ESC", "\xe6\x1b[2K", kUtf8, "\\xE6\\x1B[2K"},
      {"UTF-8: a stray 0x9B byte",
       "a\x9b"
       "2J",
       kUtf8, "a\\x9B2J"},
      {"UTF-8: overlong C1", "\xc0\x9b", kUtf8, "\\xC0\\x9B"},
      {"UTF-8: a surrogate", "\xed\xa0\x80", kUtf8, "\\xED\\xA0\\x80"},
      {"UTF-8: past U+10FFFF", "\xf4\x90\x80\x80", kUtf8, "\\xF4\\x90\\x80\\x80"},
      {"LATIN1: 0x9B C1",
       "a\x9b"
       "2J",
       kLatin, "a\\x9B2J"},
      {"LATIN1: 0x80 and 0x9F", "\x80\x9f", kLatin, "\\x80\\x9F"},
      {"LATIN1: 0xA0 and 0xE9 letters",
       "\xa0"
       "caf\xe9",
       kLatin, "(as is)"},
      {"LATIN1: UTF-8's C1 is two letters there", "\xc2\x9b", kLatin, "\xc2\\x9B"},
      {"WIN1252: 0x9B is a letter", "a\x9b", kOther, "(as is)"},
      {"SJIS: a lead and a trail byte", "\x83\x41", kOther, "(as is)"},
      {"other encodings: C0 and DEL still", "\x83\x1b\x7f", kOther, "\x83\\x1B\\x7F"},
      {"EUC: 0x9B CSI and 0x85 NEL",
       "a\x9b"
       "2J\x85",
       kEuc, "a\\x9B2J\\x85"},
      {"EUC: 0x80 and 0x9F, the edges", "\x80\x9f", kEuc, "\\x80\\x9F"},
      {"EUC: SS2 and SS3 lead characters", "\x8e\xb1\x8f\xb0\xa1", kEuc, "(as is)"},
      {"EUC: two-byte letters from 0xA1", "\xa4\xa2\xfe\xfe", kEuc, "(as is)"},
      {"unknown: a raw 0x9B", "a\x9b[2J", kUnknown, "a\\x9B[2J"},
      {"unknown: 0x80 and 0x9F", "\x80\x9f", kUnknown, "\\x80\\x9F"},
      {"unknown: C2 80 and C2 9F, UTF-8's C1", "\xc2\x80\xc2\x9f", kUnknown, "\\u0080\\u009F"},
      {"unknown: U+009B CSI", "A\u009b2J\u009d0;pwn\u009c", kUnknown,
       "A\\u009B2J\\u009D0;pwn\\u009C"},
      {"unknown: C2 at the end", "a\xc2", kUnknown, "(as is)"},
      {"unknown: C2 A0 and LATIN1 letters",
       "\xc2\xa0"
       "caf\xe9\xff",
       kUnknown, "(as is)"},
      {"unknown: a UTF-8 letter holding 0x81", "\xc4\x81", kUnknown, "\xc4\\x81"},
      {"unknown: C0 and DEL", "\x1b\x7f", kUnknown, "\\x1B\\x7F"},
      {"both: U+009B CSI", "A\u009b2J", kBoth, "A\\u009B2J"},
      {"both: U+00DB holds 0x9B", "\u00db2J", kBoth, "\\xC3\\x9B2J"},
      {"both: U+65E5 holds 0x97", "\u65e5", kBoth, "\\xE6\\x97\\xA5"},
      {"both: letters without a C1 byte", "caf\u00e9 \u00ff", kBoth, "(as is)"},
      {"both: a stray byte", "caf\xe9", kBoth, "caf\\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(shownAs(c.text, c.encoding), c.shown);
  }
}

TEST(ShownForm, ATextThatKeepsItsLinesKeepsLineFeedsOnly) {
  // Under kKept the tab passes along with the line feeds; under the default kShown it becomes \t.
  EXPECT_EQ(shownAs("ERROR:  bad\nDETAIL:\tx\n", EncodingClass::kUtf8, LineEnds::kKept), "(as is)");
  // Line feeds stay raw even in a text that needs escapes: CR LF becomes a visible \r and then a
  // real line end.
  EXPECT_EQ(shownAs("a\r\n\x1b[6n\n", EncodingClass::kUtf8, LineEnds::kKept), "a\\r\n\\x1B[6n\n");
}

// Matching is case-sensitive: utf8 falls to kUnknown, as does an unrecognised name such as EBCDIC.
TEST(ShownForm, EncodingClassesByName) {
  const struct {
    const char* name;
    EncodingClass encoding;
  } cases[] = {
      {"UTF8", EncodingClass::kUtf8},          {"LATIN1", EncodingClass::kIso8859},
      {"LATIN10", EncodingClass::kIso8859},    {"ISO_8859_5", EncodingClass::kIso8859},
      {"ISO_8859_8", EncodingClass::kIso8859}, {"WIN1252", EncodingClass::kAllLetters},
      {"SJIS", EncodingClass::kAllLetters},    {"EUC_JP", EncodingClass::kEuc},
      {"EUC_KR", EncodingClass::kEuc},         {"EUC_CN", EncodingClass::kEuc},
      {"EUC_TW", EncodingClass::kEuc},         {"EUC_JIS_2004", EncodingClass::kEuc},
      {"BIG5", EncodingClass::kAllLetters},    {"SHIFT_JIS_2004", EncodingClass::kAllLetters},
      {"KOI8R", EncodingClass::kAllLetters},   {"GB18030", EncodingClass::kAllLetters},
      {"SQL_ASCII", EncodingClass::kUnknown},  {"utf8", EncodingClass::kUnknown},
      {"", EncodingClass::kUnknown},           {"EBCDIC", EncodingClass::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodingClassOf(c.name), c.encoding);
  }
}

// The rules of a session's and a terminal's encoding, together: EUC's controls are a part
// of ISO 8859's, which are a part of those of an unknown encoding.
TEST(ShownForm, TheStricterClassOfASessionAndATerminal) {
  // A SQL_ASCII session leaves the choice to the terminal, here kEuc. UTF8 with EUC gives the
  // combined class in either order, since neither rule contains the other: A4 A2 is a letter in
  // EUC but invalid UTF-8.
  const struct {
    const char* session;
    const char* terminal;
    EncodingClass shown;
  } cases[] = {
      {"EUC_JP", "EUC_JP", EncodingClass::kEuc},
      {"SQL_ASCII", "EUC_JP", EncodingClass::kEuc},
      {"EUC_KR", "SJIS", EncodingClass::kEuc},
      {"SJIS", "EUC_CN", EncodingClass::kEuc},
      {"EUC_TW", "LATIN1", EncodingClass::kIso8859},
      {"LATIN1", "EUC_JIS_2004", EncodingClass::kIso8859},
      {"EUC_JP", "", EncodingClass::kUnknown},
      {"UTF8", "EUC_JP", EncodingClass::kUtf8AndIso8859},
      {"EUC_JP", "UTF8", EncodingClass::kUtf8AndIso8859},
      {"SJIS", "BIG5", EncodingClass::kAllLetters},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.session) + " at a " + c.terminal + " terminal");
    // The session's encoding is passed as libpq's number for it, the terminal's as a name.
    EXPECT_EQ(shownClassOf(pg_char_to_encoding(c.session), c.terminal), c.shown);
  }
}

}  // namespace
