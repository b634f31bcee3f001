#include <windows.h>

#include "db/libpq_symbols.h"

// The program is linked against libpq.dll, so that DLL is loaded by the time this runs.
void* findLibpqFunction(const char* name) {
  HMODULE libpq = GetModuleHandleA("libpq.dll");
  if (libpq == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(libpq, name));
}
