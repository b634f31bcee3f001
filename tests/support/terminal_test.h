#ifndef PGMENU_TESTS_SUPPORT_TERMINAL_TEST_H_
#define PGMENU_TESTS_SUPPORT_TERMINAL_TEST_H_

#include <string>

#include "support/e2e_test.h"
#include "support/terminal_process.h"

// How the terminal is read: in the terminal's own line mode (no TERM), or with the line
// editor (TERM=xterm, in a UTF-8 locale).
struct TerminalKind {
  const char* label;
  bool edited;
};
inline constexpr TerminalKind kBothTerminalKinds[] = {{"terminal's line mode", false},
                                                      {"line editor", true}};

// The menu's last line as the line editor shows it: its tab as blanks to the tab stop.
inline constexpr char kEditedMenuPrompt[] = "Please enter your selection (1 - 7):    ";

// The fixture of the tests that run pgmenu on a pseudo-terminal, as a person uses it.
class TerminalTest : public EndToEndTest {
 protected:
  // Every test starts in the terminal's own line mode, whatever TERM the tests run with.
  TerminalTest() { env.erase("TERM"); }

  void useKind(const TerminalKind& kind) {
    answered_ = 0;
    if (kind.edited) {
      env["TERM"] = "xterm";
      env["LC_ALL"] = "C.UTF-8";
    } else {
      env.erase("TERM");
      env["LC_ALL"] = "C";
    }
    menu_prompt_ = kind.edited ? kEditedMenuPrompt : kMenu;
  }

  // Connects and waits for the menu that follows; what is typed next answers that menu.
  void connect(TerminalProcess& terminal) {
    answer(terminal, menu_prompt_, "1\n");
    answer(terminal, "\nConnection successful\n", "");
    answer(terminal, menu_prompt_, "");
  }
  const std::string& menuPrompt() const { return menu_prompt_; }
  // Types `line` once `screen` has come after what was answered before: what the person
  // sees before typing.
  void answer(TerminalProcess& terminal, const std::string& screen, const std::string& line) {
    ASSERT_TRUE(terminal.waitForOutput(screen, answered_)) << terminal.output();
    answered_ = terminal.output().find(screen, answered_) + screen.size();
    terminal.type(line);
  }

 private:
  std::size_t answered_ = 0;
  std::string menu_prompt_ = kMenu;
};

#endif  // PGMENU_TESTS_SUPPORT_TERMINAL_TEST_H_
