#ifndef PGMENU_CONSOLE_TERMCAP_POSIX_H_
#define PGMENU_CONSOLE_TERMCAP_POSIX_H_

#include <dlfcn.h>

#include <cstring>

// The terminal database's termcap call `name` (tgetent, tgetstr), found among the
// libraries loaded with libedit's own, as a `Function`; null where there is none.
template <typename Function>
Function termcapCall(const char* name) {
  void* found = dlsym(RTLD_DEFAULT, name);
  Function function = nullptr;
  static_assert(sizeof function == sizeof found);
  if (found != nullptr) std::memcpy(&function, &found, sizeof function);
  return function;
}

// Loads the terminal database's entry for `term` (tgetent), for the capabilities read
// after it (tgetstr): 1 described, 0 not described, -1 no database, and -1 also where no
// database is loaded.
int loadTerminalEntry(const char* term);

#endif  // PGMENU_CONSOLE_TERMCAP_POSIX_H_
