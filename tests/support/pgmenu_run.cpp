/*
 * Starts pgmenu for the tests and judges what it printed. A command is built from the environment,
 * run through ChildProcess and returned as an Outcome, which prints with its blanks made visible
 * when an assertion fails. The checks on output find their place by the exact bytes of the menu,
 * so kMenu must match what pgmenu prints, down to the closing tab.
 */
#include "support/pgmenu_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <regex>
#include <sstream>

const char* const kMenu =
    "\nSelect Operation\n"
    "(1)Connect (2)Query row data (3)Insert Query\n"
    "(4)Update Query (5)Delete Query (6)Alter Query\n"
    "(7)Exit & Close connection\n"
    "Please enter your selection (1 - 7):\t";

namespace {

// Shows bytes so that blanks, tabs and line ends can be told apart in a failure.
std::string visible(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      // The mark is followed by a real line end, so the text shown keeps its lines.
      out += "\\n\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == ' ') {
      out += "\xc2\xb7";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Outcome& outcome) {
  // Each text is cut to 4000 bytes before it is made visible, which keeps a long listing from
  // flooding the report.
  return os << "\n--- status " << outcome.status << "\n--- stdout\n"
            << visible(outcome.out.substr(0, 4000)) << "\n--- stderr\n"
            << visible(outcome.err.substr(0, 4000)) << "\n---\n";
}

std::vector<std::string> pgmenuCommand(const std::vector<std::string>& args) {
  std::vector<std::string> command;
  if (const char* launcher = std::getenv("PGMENU_LAUNCHER")) {
    // Splits at blanks only, with no regard to quotes: "valgrind -q" becomes two words ahead of
    // the binary.
    std::istringstream words(launcher);
    for (std::string word; words >> word;) command.push_back(word);
  }
  const char* binary = std::getenv("PGMENU_BINARY");
  command.push_back(binary != nullptr ? binary : "pgmenu");
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

Outcome runPgmenu(const std::string& input, const EnvMap& env,
                  const std::vector<std::string>& args) {
  ChildProcess process(pgmenuCommand(args), env, false);
  process.write(input);
  // Kept in a variable because the braced list is evaluated from left to right: written there,
  // finish() would run after output() and errors().
  const int status = process.finish();
  return {process.output(), process.errors(), status};
}

bool waitForMenu(ChildProcess& process, int nth) {
  const std::string menu = kMenu;
  int count = 0;
  std::size_t from = 0;
  while (count < nth) {
    if (!process.waitForOutput(menu, from)) return false;
    // One past the start of the menu just found, so that the next search cannot find the same one.
    // Counting starts at the beginning of the output in every call, so `nth` includes menus seen
    // by earlier calls.
    from = process.output().find(menu, from) + 1;
    ++count;
  }
  return true;
}

::testing::AssertionResult isACutListingOfNumbers(const std::string& output, int total) {
  const std::string menu = kMenu;
  const std::string start =
      menu + "\nConnection successful\n" + menu + "\nEnter the SELECT query: i              \n\n";
  if (output.rfind(start, 0) != 0) {
    return ::testing::AssertionFailure() << "no listing header:" << visible(output.substr(0, 600));
  }
  // The size is compared first so that the subtractions here and below cannot wrap, and so that
  // the closing menu cannot overlap the header.
  if (output.size() < start.size() + menu.size() ||
      output.compare(output.size() - menu.size(), menu.size(), menu) != 0) {
    return ::testing::AssertionFailure() << "no menu after the rows";
  }
  const std::string rows = output.substr(start.size(), output.size() - start.size() - menu.size());
  int count = 0;
  // A row is 16 bytes: the number filled up with blanks to 15, then a line end. Row 7 is "7", 14
  // blanks and LF. A last piece shorter than 16 bytes compares unequal, so a row broken off midway
  // fails.
  for (std::size_t at = 0; at < rows.size(); at += 16) {
    std::string line = std::to_string(count + 1);
    line.resize(15, ' ');
    line += '\n';
    if (rows.compare(at, 16, line) != 0) {
      return ::testing::AssertionFailure()
             << "row " << count + 1 << " is not whole: " << visible(rows.substr(at, 40));
    }
    ++count;
  }
  // A listing that reached `total` was not cut, and one without rows shows nothing of the order.
  if (count == 0 || count >= total) {
    return ::testing::AssertionFailure() << count << " rows of " << total << " were printed";
  }
  return ::testing::AssertionSuccess() << count << " whole rows";
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Works only while a test is running, as there is no current test info otherwise. Names that agree
// in their first 60 bytes come out the same.
std::string currentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The server keeps 63 bytes of an application name.
  return name.substr(0, 60);
}

Outcome withoutWindowsErrorCodes(Outcome outcome) {
  // The blank before the bracket belongs to the match, so none is left behind in the text.
  static const std::regex code(R"( \(0x[0-9A-F]{8}/[0-9]+\))");
  outcome.err = std::regex_replace(outcome.err, code, "");
  return outcome;
}
