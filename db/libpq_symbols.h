#ifndef PGMENU_DB_LIBPQ_SYMBOLS_H_
#define PGMENU_DB_LIBPQ_SYMBOLS_H_

// The address of the function `name` in the libpq loaded at run time, or null when that
// libpq has no such function. This is how the program uses functions of newer libpq
// versions while it still builds against, and runs with, older ones.
void* findLibpqFunction(const char* name);

// Takes the variable `name` out of the environment that libpq reads. On Windows that is
// also the copy kept by the C runtime libpq.dll was built against (the Universal C
// Runtime), which need not be the program's own.
void removeLibpqVariable(const char* name);

#endif  // PGMENU_DB_LIBPQ_SYMBOLS_H_
