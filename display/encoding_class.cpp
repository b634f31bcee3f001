/*
 * Sorts the session's encoding and the terminal's into classes by how each uses the bytes above
 * ASCII, and merges the two into the one class a text is shown by. shownClassOf drives it: it
 * turns the session's number into a name, looks both names up in the one constant table, and lets
 * stricter settle the result. No state is kept between calls, so a changed session encoding counts
 * from the next call on.
 */
#include "display/encoding_class.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "db/encoding.h"

// The match is exact, case included: "utf8" or "UTF-8" finds no entry and comes out as kUnknown.
// `name` must not be null, since strcmp reads it.
EncodingClass encodingClassOf(const char* name) {
  struct Known {
    const char* name;
    // cppcheck-suppress unusedStructMember
    EncodingClass encoding_class;
  };
  // Every client encoding PostgreSQL has but SQL_ASCII.
  // One encoding a line.
  // clang-format off
  static constexpr Known kKnown[] = {
      {"UTF8", EncodingClass::kUtf8},
      {"LATIN1", EncodingClass::kIso8859},
      {"LATIN2", EncodingClass::kIso8859},
      {"LATIN3", EncodingClass::kIso8859},
      {"LATIN4", EncodingClass::kIso8859},
      {"LATIN5", EncodingClass::kIso8859},
      {"LATIN6", EncodingClass::kIso8859},
      {"LATIN7", EncodingClass::kIso8859},
      {"LATIN8", EncodingClass::kIso8859},
      {"LATIN9", EncodingClass::kIso8859},
      {"LATIN10", EncodingClass::kIso8859},
      {"ISO_8859_5", EncodingClass::kIso8859},
      {"ISO_8859_6", EncodingClass::kIso8859},
      {"ISO_8859_7", EncodingClass::kIso8859},
      {"ISO_8859_8", EncodingClass::kIso8859},
      {"WIN866", EncodingClass::kAllLetters},
      {"WIN874", EncodingClass::kAllLetters},
      {"WIN1250", EncodingClass::kAllLetters},
      {"WIN1251", EncodingClass::kAllLetters},
      {"WIN1252", EncodingClass::kAllLetters},
      {"WIN1253", EncodingClass::kAllLetters},
      {"WIN1254", EncodingClass::kAllLetters},
      {"WIN1255", EncodingClass::kAllLetters},
      {"WIN1256", EncodingClass::kAllLetters},
      {"WIN1257", EncodingClass::kAllLetters},
      {"WIN1258", EncodingClass::kAllLetters},
      {"KOI8R", EncodingClass::kAllLetters},
      {"KOI8U", EncodingClass::kAllLetters},
      {"EUC_JP", EncodingClass::kEuc},
      {"EUC_CN", EncodingClass::kEuc},
      {"EUC_KR", EncodingClass::kEuc},
      {"EUC_TW", EncodingClass::kEuc},
      {"EUC_JIS_2004", EncodingClass::kEuc},
      {"MULE_INTERNAL", EncodingClass::kAllLetters},
      {"SJIS", EncodingClass::kAllLetters},
      {"SHIFT_JIS_2004", EncodingClass::kAllLetters},
      {"BIG5", EncodingClass::kAllLetters},
      {"GBK", EncodingClass::kAllLetters},
      {"UHC", EncodingClass::kAllLetters},
      {"GB18030", EncodingClass::kAllLetters},
      {"JOHAB", EncodingClass::kAllLetters},
  };
  // clang-format on
  const auto* found = std::find_if(std::begin(kKnown), std::end(kKnown), [name](const Known& k) {
    return std::strcmp(k.name, name) == 0;
  });
  return found != std::end(kKnown) ? found->encoding_class : EncodingClass::kUnknown;
}

namespace {

// No byte above ASCII is a control: the class of a side that leaves the rules to the other.
constexpr EncodingClass kNoControls = EncodingClass::kAllLetters;

// The order of the arguments does not matter.
EncodingClass stricter(EncodingClass a, EncodingClass b) {
  // Equal classes must leave here: two kUtf8 sides would otherwise fall through to
  // kUtf8AndIso8859.
  if (a == b || b == kNoControls) return a;
  if (a == kNoControls) return b;
  // Byte by byte, kUnknown writes out every byte 0x80-0x9F, which covers kIso8859, which
  // covers kEuc.
  const auto bytewise = [](EncodingClass c) {
    return c == EncodingClass::kEuc       ? 0
           : c == EncodingClass::kIso8859 ? 1
           : c == EncodingClass::kUnknown ? 2
                                          : -1;
  };
  // The higher rank wins: LATIN1 with EUC_JP compares 1 with 0 and gives kIso8859. A rank of -1
  // keeps the UTF-8 classes out of this order.
  if (bytewise(a) >= 0 && bytewise(b) >= 0) return bytewise(a) > bytewise(b) ? a : b;
  // Here one side reads UTF-8 and the other byte by byte, as with a UTF8 session at a terminal
  // named "", so the rules of both must hold.
  return EncodingClass::kUtf8AndIso8859;
}

}  // namespace

EncodingClass shownClassOf(int session_encoding, const char* terminal_encoding) {
  const char* session = session_encoding >= 0 ? encodingName(session_encoding) : "SQL_ASCII";
  // SQL_ASCII is caught before the lookup, which would give kUnknown; at a UTF8 terminal the merge
  // would then be kUtf8AndIso8859 instead of kUtf8.
  const EncodingClass session_class =
      std::strcmp(session, "SQL_ASCII") == 0 ? kNoControls : encodingClassOf(session);
  // A null must return before the lookup below, which would read through it.
  if (terminal_encoding == nullptr) return session_class;
  return stricter(session_class, encodingClassOf(terminal_encoding));
}
