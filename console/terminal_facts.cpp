#include "console/terminal_facts.h"

#include <clocale>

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
    if (!decided.term.empty() && probe.pause_look != nullptr) {
      decided.pause_look = probe.pause_look(probe.term);
    }
  }
  if (probe.out_is_terminal && probe.reported.rows > 0 && probe.reported.columns > 0) {
    decided.size = probe.reported;
  } else {
    decided.size = probe.environment;
  }
  decided.encoding = before.encoding;
  decided.encoding_by_rule = before.encoding_by_rule;
  decided.at_line_start = before.at_line_start;
  return decided;
}

const TerminalFacts& terminalFacts() { return facts; }

void probeTerminal() { facts = decideTerminal(platformTerminalProbe(), facts); }

const char* decideTerminalEncoding() {
  if (!facts.out_is_terminal && !facts.err_is_terminal) return nullptr;
  takeTerminalLocale();
  facts.encoding = terminalClientEncoding();
  facts.encoding_by_rule = terminalLocaleIsPlain();
  if (!facts.in_is_terminal || !facts.out_is_terminal) std::setlocale(LC_CTYPE, "C");
  return facts.encoding;
}

void noteTerminalOutput(const char* text, std::size_t length) {
  if (length > 0) facts.at_line_start = text[length - 1] == '\n';
}

void noteLineStart(bool at_start) { facts.at_line_start = at_start; }
