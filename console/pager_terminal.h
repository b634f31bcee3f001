#ifndef PGMENU_CONSOLE_PAGER_TERMINAL_H_
#define PGMENU_CONSOLE_PAGER_TERMINAL_H_

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/terminal_facts.h"

// The terminal as the pager of a long listing uses it. On Windows there is no pager:
// pagingWanted is false there and the rest does nothing.

// True when a long listing pages: standard input and output are a terminal, TERM is set
// and not "dumb" (TerminalFacts::term_draws), and PGMENU_PAGER is not "off".
bool pagingWanted(const Console& console);

// How long the pager waits for the terminal's answer to a cursor position request, and
// until when after the request a late answer is still looked for and dropped.
constexpr int kCursorAnswerMilliseconds = 250;
constexpr int kLateAnswerMilliseconds = 1000;

// The size the pager lays out its pages in, for the terminal that `out` shows and `in`
// types at: the size in the terminal's facts (console/terminal_facts.h), where a terminal
// that reports 0 rows or 0 columns (a serial line, a pseudo-terminal that nobody has
// sized) has each from LINES or COLUMNS where set. Each one still missing comes from the
// terminal's answer to a cursor position request (the
// cursor saved, moved far right and down, its position asked, the cursor restored),
// waited for kCursorAnswerMilliseconds; failing that 24 by 80. A terminal that did not
// answer is not asked again until a resize.
//
// An answer that comes late never becomes typed text: until it has come, or
// kLateAnswerMilliseconds after the request, the terminal neither echoes nor gathers
// lines, keys read at the pause are passed through dropLateAnswer, and the destructor
// waits out the rest of that time, dropping what comes.
class PagerWindow {
 public:
  PagerWindow(std::FILE* in, std::FILE* out);
  PagerWindow(const PagerWindow&) = delete;
  PagerWindow& operator=(const PagerWindow&) = delete;
  ~PagerWindow();

  const WindowSize& size() const { return size_; }

  // Measures the window again after a resize, asking the terminal again where it reports
  // no size.
  void measureAfterResize();

  // Takes a late answer out of `keys`, as read at the pause.
  void dropLateAnswer(std::string& keys);

  // Gives the terminal back the modes held for a late answer, before the pause's key
  // mode takes it (KeyMode keeps the modes it finds, to give them back); holdModes holds
  // them again once the key mode has given the terminal back.
  void releaseModes();
  void holdModes();

 private:
  void measure();

 public:
  struct Late;  // What is known of an answer that may still come.

 private:
  std::FILE* in_;
  std::FILE* out_;
  WindowSize size_;
  std::unique_ptr<Late> late_;  // Null unless a late answer may still come.
};

// How the pause line is drawn and erased (PauseLook in console/terminal_facts.h), as the
// terminal's facts hold it.
PauseLook pauseLook();

// While it lives, the terminal `in` gives each key as it is typed, without echo; the
// signal keys stay signals. Ctrl-Z, SIGCONT and a resize are recorded with the stops, as
// job control (JobHandlers in console/stop_signals.h), and dropped when it goes.
class KeyMode {
 public:
  explicit KeyMode(std::FILE* in);
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;
  ~KeyMode();

  // The descriptor to wait on for keys.
  int descriptor() const;

  // Reads the keys the terminal holds now, up to `size` bytes, once the wait said that it
  // has some. Returns how many; 0 at the end of input or on an error.
  std::size_t readKeys(char* to, std::size_t size) const;

  // Gives the terminal back in the modes it had before, stops the program as Ctrl-Z does,
  // and once it is continued takes the terminal again in key mode.
  void suspend() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

#endif  // PGMENU_CONSOLE_PAGER_TERMINAL_H_
