#ifndef PGMENU_TESTS_SUPPORT_PGMENU_RUN_H_
#define PGMENU_TESTS_SUPPORT_PGMENU_RUN_H_

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/child_process.h"

// The menu as pgmenu prints it before every selection.
extern const char* const kMenu;

// What one run of pgmenu printed and how it ended.
struct Outcome {
  std::string out;
  std::string err;
  int status;

  bool operator==(const Outcome& other) const {
    return out == other.out && err == other.err && status == other.status;
  }
};
std::ostream& operator<<(std::ostream& os, const Outcome& outcome);

// `outcome` with the Windows error code that libpq on Windows adds to a socket error's text
// taken out ("Connection refused (0x0000274D/10061)"), for comparing with the text that
// libpq gives elsewhere.
Outcome withoutWindowsErrorCodes(Outcome outcome);

// The command that starts the pgmenu under test: PGMENU_LAUNCHER (split at blanks, for
// valgrind or an emulator) followed by PGMENU_BINARY, then `args`.
std::vector<std::string> pgmenuCommand(const std::vector<std::string>& args = {});

// Runs pgmenu with `input` as its whole standard input.
Outcome runPgmenu(const std::string& input, const EnvMap& env,
                  const std::vector<std::string>& args = {});

// Waits until `process` has printed the menu `nth` times; false on time-out or when its
// output ends first.
bool waitForMenu(ChildProcess& process, int nth);

// Whether `output` is what pgmenu printed for a connect, then a listing of
// "SELECT i FROM generate_series(1, total) i" that broke off, and the menu after it: the
// header, at least one and fewer than `total` rows, each a whole line, in order from 1.
::testing::AssertionResult isACutListingOfNumbers(const std::string& output, int total);

// `text` repeated `times` times.
std::string repeat(const std::string& text, int times);

// A name for the running test, used as the application name in the server's log.
std::string currentTestName();

#endif  // PGMENU_TESTS_SUPPORT_PGMENU_RUN_H_
