#include <windows.h>

#include <cstdlib>

#include "db/libpq_symbols.h"

// The program is linked against libpq.dll, so that DLL is loaded by the time this runs.
void* findLibpqFunction(const char* name) {
  HMODULE libpq = GetModuleHandleA("libpq.dll");
  if (libpq == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(libpq, name));
}

void removeLibpqVariable(const char* name) {
  // An empty value removes the variable, in the program's C runtime and in the UCRT.
  _putenv_s(name, "");
  SetEnvironmentVariableA(name, nullptr);
  using PutEnv = int (*)(const char*, const char*);
  if (HMODULE ucrt = GetModuleHandleA("ucrtbase.dll")) {
    if (auto put =
            reinterpret_cast<PutEnv>(reinterpret_cast<void*>(GetProcAddress(ucrt, "_putenv_s")))) {
      put(name, "");
    }
  }
}
