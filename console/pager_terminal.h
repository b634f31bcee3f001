#ifndef PGMENU_CONSOLE_PAGER_TERMINAL_H_
#define PGMENU_CONSOLE_PAGER_TERMINAL_H_

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "console/console.h"

// The terminal as the pager of a long listing uses it. On Windows there is no pager:
// pagingWanted is false there and the rest does nothing.

struct WindowSize {
  int rows = 0;
  int columns = 0;
};

// The size of the window that the terminal `out` shows; false when it is not known.
bool windowSize(std::FILE* out, WindowSize& size);

// True when a long listing pages: standard input and output are a terminal, TERM is set
// and not "dumb", the window's size is known and PGMENU_PAGER is not "off".
bool pagingWanted(const Console& console);

// How the pause line is drawn and erased, from the terminal's description (TERM).
// `reverse` and `normal` are both empty unless it has both rev and sgr0; `erase_line` is
// empty where it has no el.
struct PauseLook {
  std::string reverse;
  std::string normal;
  std::string erase_line;
};
PauseLook pauseLook();

// What came at the pause besides keys: Ctrl-Z, SIGCONT and a resized window.
struct PauseEvents {
  bool suspend = false;
  bool resize = false;
};

// While it lives, the terminal `in` gives each key as it is typed, without echo; the
// signal keys stay signals. Ctrl-Z, SIGCONT and a resize are recorded for takePauseEvents.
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

  // Takes what came since the last call.
  static PauseEvents takePauseEvents();

  // Gives the terminal back in the modes it had before, stops the program as Ctrl-Z does,
  // and once it is continued takes the terminal again in key mode.
  void suspend() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

#endif  // PGMENU_CONSOLE_PAGER_TERMINAL_H_
