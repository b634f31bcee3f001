#ifndef PGMENU_CONSOLE_TERMINAL_FACTS_H_
#define PGMENU_CONSOLE_TERMINAL_FACTS_H_

#include <cstddef>
#include <string>

// What the program knows of the one terminal behind its standard streams, decided in one
// place: asked once at start-up (standardConsole in console/terminal.h), again after the
// program goes on after Ctrl-Z (SIGCONT) and after a resize. The editor, the pager, the
// writers and the readers ask it instead of the system. The terminal's modes have one
// owner beside it (console/raw_mode_posix.h on POSIX).

struct WindowSize {
  int rows = 0;
  int columns = 0;
};

// How the pager's pause line is drawn and erased, from the terminal database's entry for
// TERM: `reverse` and `normal` are both empty unless it has both rev and sgr0 (mr, me);
// `erase_line` is empty where it has no el (ce).
struct PauseLook {
  std::string reverse;
  std::string normal;
  std::string erase_line;
};

struct TerminalFacts {
  // Whether standard input, output and error are a terminal (a person typing, a screen),
  // as opposed to a pipe or a file.
  bool in_is_terminal = false;
  bool out_is_terminal = false;
  bool err_is_terminal = false;
  // TERM as set; empty where it is unset.
  std::string term;
  // True where TERM names a terminal that draws: set, not empty and not "dumb".
  bool term_draws = false;
  // The terminal description to draw with: TERM's own where the terminal database holds
  // it, else "xterm"'s, else "vt100"'s (the keys of most terminals are theirs); where no
  // database is loaded, TERM's own. Empty where TERM does not draw, and where the database
  // holds none of them.
  std::string description;
  // The pause line's capabilities, looked up with the description. They are TERM's own
  // entry's, never the fallback's above: a TERM that the database does not describe
  // gets a plain pause line, as the pager has always drawn it there. Empty where TERM is
  // unset or empty, or no database is loaded.
  PauseLook pause_look;
  // The window's size as the terminal behind standard output reports it. Where it reports
  // none (a serial line, a pseudo-terminal nobody has sized) or is no terminal, each of
  // rows and columns comes from LINES or COLUMNS, and is 0 where that is not set (the
  // pager then asks the terminal, and failing that takes 24 by 80).
  WindowSize size;
  // PostgreSQL's name of the terminal's encoding (terminalClientEncoding), "" where
  // PostgreSQL has none for it; null until it is decided (decideTerminalEncoding), and
  // where neither standard output nor standard error is a terminal (it is not decided
  // there).
  const char* encoding = nullptr;
  // True where that encoding is UTF-8 by the C locale's rule (terminalLocaleIsPlain in
  // console/terminal.h): the terminal's locale is C or POSIX, whose character type knows
  // nothing above ASCII, so that whoever needs UTF-8 characters (the editor) makes a
  // locale of its own. Decided with the encoding.
  bool encoding_by_rule = false;
  // Where the terminal's cursor stands: at the start of a line or inside one. What the
  // program writes to it keeps this (the last byte written), and so do the readers (a line
  // the editor ends with Enter leaves it at a line's start, Ctrl-D or Ctrl-C inside it).
  // Writes to pipes and files change nothing. At a line's start when the program starts.
  bool at_line_start = true;
  // True once the facts were decided from what the platform said.
  bool probed = false;
};

// What the platform says, as the terminal facts are decided from it (platformTerminalProbe
// in console/terminal.h).
struct TerminalProbe {
  bool in_is_terminal = false;
  bool out_is_terminal = false;
  bool err_is_terminal = false;
  const char* term = nullptr;  // TERM; null where unset.
  // What the terminal database says of a terminal's name, as tgetent does: 1 described, 0
  // not described, -1 no database. Null where no database is loaded with the editor.
  int (*describe)(const char* name) = nullptr;
  // The pause line's capabilities in the terminal database's entry for `name`; empty
  // where it holds none. Null where no database is loaded with the editor.
  PauseLook (*pause_look)(const char* name) = nullptr;
  WindowSize reported;
  // LINES and COLUMNS, each 0 where unset or not a positive number.
  WindowSize environment;
};

// The facts the probe tells (all but `encoding`, `encoding_by_rule` and `at_line_start`,
// which stay as they were in `before`).
TerminalFacts decideTerminal(const TerminalProbe& probe, const TerminalFacts& before = {});

// PostgreSQL's name of the encoding of the C library's character set `codeset_name`, as
// nl_langinfo(CODESET) names it ("UTF-8", "ISO-8859-1", "eucJP"), or "" where PostgreSQL
// has none for it, or the name is null. Spellings differ between C libraries: the names
// are compared in capitals, without dashes and underscores.
const char* clientEncodingOfCodeset(const char* codeset_name);

// The facts as decided last.
const TerminalFacts& terminalFacts();

// Asks the platform again (kinds, TERM, size) and decides the facts anew; the encoding
// and the cursor's column stay. Called at start-up, after SIGCONT and after a resize.
void probeTerminal();

// Decides the terminal's encoding, once, at start-up, where standard output or standard
// error is a terminal (as probeTerminal found): the terminal's locale is taken
// (takeTerminalLocale in console/terminal.h) and its encoding noted (terminalClientEncoding
// there, with the C locale's rule). Where input and output are not both a terminal, the
// program then reads in the C locale, as through pipes. Where neither output nor error is
// a terminal nothing is decided: the C locale stays. Returns the encoding noted, or null
// where nothing was decided.
const char* decideTerminalEncoding();

// Notes `length` bytes of `text` written to the terminal; an empty text changes nothing.
void noteTerminalOutput(const char* text, std::size_t length);

// Notes where the cursor stands after something the program did not write itself (the
// editor's echo, the terminal's own).
void noteLineStart(bool at_start);

#endif  // PGMENU_CONSOLE_TERMINAL_FACTS_H_
