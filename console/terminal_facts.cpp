/*
 * Turns what the platform reports about the standard streams, TERM and the window size into one
 * shared record that the rest of the console code reads. The deciding step works only from a probe
 * and the previous record, so it touches no global state itself; probeTerminal feeds it the
 * current record and stores the result. The encoding is settled separately and needs a probe
 * first, because it depends on which streams are terminals. Later probes carry the encoding and
 * the cursor note over unchanged.
 */
#include "console/terminal_facts.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <iterator>

#include "console/terminal.h"

namespace {

TerminalFacts facts;

}  // namespace

TerminalFacts decideTerminal(const TerminalProbe& probe, const TerminalFacts& before) {
  TerminalFacts decided;
  decided.in_is_terminal = probe.in_is_terminal;
  decided.out_is_terminal = probe.out_is_terminal;
  decided.err_is_terminal = probe.err_is_terminal;
  decided.term = probe.term != nullptr ? probe.term : "";
  decided.term_draws = !decided.term.empty() && decided.term != "dumb";
  decided.probed = true;
  // TERM is looked up once: asked again, an unchanged TERM keeps its description and its
  // pause line (each lookup makes the terminal database load the entry anew).
  if (before.probed && decided.term == before.term) {
    decided.description = before.description;
    decided.pause_look = before.pause_look;
  } else {
    if (decided.term_draws) {
      // Without a describe function TERM is taken at its word. Only an answer of 0 tries the
      // fallbacks, so describe is known to be non-null there; -1 leaves the description empty.
      const int own = probe.describe != nullptr ? probe.describe(probe.term) : 1;
      if (own == 1) {
        decided.description = decided.term;
      } else if (own == 0) {
        for (const char* fallback : {"xterm", "vt100"}) {
          if (probe.describe(fallback) == 1) {
            decided.description = fallback;
            break;
          }
        }
      }
    }
    // Asked for "dumb" too, which has no description but may still have an entry. The name passed
    // is TERM itself, even when a fallback was chosen above.
    if (!decided.term.empty() && probe.pause_look != nullptr) {
      decided.pause_look = probe.pause_look(probe.term);
    }
  }
  // Both numbers must be positive: a report of 0 by 80 is dropped whole, and rows and columns then
  // both come from the environment.
  if (probe.out_is_terminal && probe.reported.rows > 0 && probe.reported.columns > 0) {
    decided.size = probe.reported;
  } else {
    decided.size = probe.environment;
  }
  // These start from defaults in the new record; without the copy, a resize would set the encoding
  // back to null.
  decided.encoding = before.encoding;
  decided.encoding_by_rule = before.encoding_by_rule;
  decided.at_line_start = before.at_line_start;
  return decided;
}

const char* clientEncodingOfCodeset(const char* codeset_name) {
  // The C libraries spell a character set in several ways ("UTF-8", "utf8", "ISO8859-1",
  // "ISO-8859-1"): names are compared in capitals, without dashes and underscores.
  struct Known {
    const char* codeset;
    // cppcheck-suppress unusedStructMember
    const char* encoding;
  };
  // Keys must be written as the loop below leaves a name: "ISO-8859-1" becomes "ISO88591", and
  // "ANSI_X3.4-1968" becomes "ANSIX3.41968", its dot kept.
  static constexpr Known kEncodings[] = {
      {"UTF8", "UTF8"},
      {"ANSIX3.41968", "SQL_ASCII"},
      {"USASCII", "SQL_ASCII"},
      {"ASCII", "SQL_ASCII"},
      {"ISO88591", "LATIN1"},
      {"ISO88592", "LATIN2"},
      {"ISO88593", "LATIN3"},
      {"ISO88594", "LATIN4"},
      {"ISO88599", "LATIN5"},
      {"ISO885910", "LATIN6"},
      {"ISO885913", "LATIN7"},
      {"ISO885914", "LATIN8"},
      {"ISO885915", "LATIN9"},
      {"ISO885916", "LATIN10"},
      {"ISO88595", "ISO_8859_5"},
      {"ISO88596", "ISO_8859_6"},
      {"ISO88597", "ISO_8859_7"},
      {"ISO88598", "ISO_8859_8"},
      {"KOI8R", "KOI8R"},
      {"KOI8U", "KOI8U"},
      {"CP1250", "WIN1250"},
      {"CP1251", "WIN1251"},
      {"CP1252", "WIN1252"},
      {"CP1253", "WIN1253"},
      {"CP1254", "WIN1254"},
      {"CP1255", "WIN1255"},
      {"CP1256", "WIN1256"},
      {"CP1257", "WIN1257"},
      {"CP1258", "WIN1258"},
      {"CP866", "WIN866"},
      {"IBM866", "WIN866"},
      {"TIS620", "WIN874"},
      {"CP874", "WIN874"},
      {"EUCJP", "EUC_JP"},
      {"EUCKR", "EUC_KR"},
      {"EUCCN", "EUC_CN"},
      {"GB2312", "EUC_CN"},
      {"EUCTW", "EUC_TW"},
      {"GBK", "GBK"},
      {"CP936", "GBK"},
      {"GB18030", "GB18030"},
      {"BIG5", "BIG5"},
      {"CP950", "BIG5"},
      {"SHIFTJIS", "SJIS"},
      {"SJIS", "SJIS"},
      {"CP932", "SJIS"},
      {"EUCJISX0213", "EUC_JIS_2004"},
      {"SHIFTJISX0213", "SHIFT_JIS_2004"},
      {"CP949", "UHC"},
      {"JOHAB", "JOHAB"},
  };
  std::string codeset;
  for (const char* c = codeset_name; c != nullptr && *c != '\0'; ++c) {
    if (*c != '-' && *c != '_') {
      // toupper is undefined for negative values, which a plain char may hold.
      codeset += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
  }
  const auto* found = std::find_if(std::begin(kEncodings), std::end(kEncodings),
                                   [&codeset](const Known& k) { return codeset == k.codeset; });
  return found != std::end(kEncodings) ? found->encoding : "";
}

const TerminalFacts& terminalFacts() { return facts; }

void probeTerminal() { facts = decideTerminal(platformTerminalProbe(), facts); }

const char* decideTerminalEncoding() {
  if (!facts.out_is_terminal && !facts.err_is_terminal) return nullptr;
  // The locale must be taken before the two calls below, which on POSIX read the current LC_CTYPE.
  takeTerminalLocale();
  facts.encoding = terminalClientEncoding();
  facts.encoding_by_rule = terminalLocaleIsPlain();
  // Comes last: set earlier, the C locale would make every terminal look plain on POSIX.
  if (!facts.in_is_terminal || !facts.out_is_terminal) std::setlocale(LC_CTYPE, "C");
  return facts.encoding;
}

void noteTerminalOutput(const char* text, std::size_t length) {
  // Only the last byte counts: "ab\n" gives true, "a\nb" false. The length check also keeps the
  // index from wrapping at 0.
  if (length > 0) facts.at_line_start = text[length - 1] == '\n';
}

void noteLineStart(bool at_start) { facts.at_line_start = at_start; }
