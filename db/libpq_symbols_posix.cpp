#include <dlfcn.h>
#include <stdlib.h>

#include "db/libpq_symbols.h"

// The program links libpq dynamically, so its symbols are among the process's global ones.
void* findLibpqFunction(const char* name) { return dlsym(RTLD_DEFAULT, name); }

void removeLibpqVariable(const char* name) { unsetenv(name); }
