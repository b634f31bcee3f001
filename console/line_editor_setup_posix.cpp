// The line editor's setup: libedit on the console's terminal, drawn with the terminal's
// description, its keys bound.
#include <histedit.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/line_editor_posix.h"
#include "console/raw_mode_posix.h"
#include "console/terminal.h"
#include "console/terminal_facts.h"
#include "console/waiting_output.h"

namespace line_editor {

// The character type for the editor to work in: where the terminal is taken to be UTF-8
// by the C locale's rule (TerminalFacts::encoding_by_rule), a UTF-8 one of its own, so
// that every typed character is kept while the program's locale stays as it is. Null
// where the program's locale is the terminal's, or where no UTF-8 locale can be made
// (`made` is then false).
locale_t editorCtype(bool& made) {
  made = true;
  if (!terminalFacts().encoding_by_rule) return nullptr;
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  made = utf8 != nullptr;
  return utf8;
}

}  // namespace line_editor

using line_editor::CtypeScope;
using line_editor::editorCtype;
using line_editor::endOrDelete;
using line_editor::ignoreKey;
using line_editor::kPasteEndMark;
using line_editor::kPasteStart;
using line_editor::kRedrawBinding;
using line_editor::promptOf;
using line_editor::quoteKey;
using line_editor::readCharacter;
using line_editor::redraw;
using line_editor::searchHistory;
using line_editor::takePaste;

namespace {

// Extra keys some terminals send for Home, End and Delete, beside those the terminal's
// description names (which libedit binds itself).
constexpr struct {
  const char* keys;
  const char* action;
} kBindings[] = {
    {"\x1b[H", "ed-move-to-beg"},       {"\x1bOH", "ed-move-to-beg"},
    {"\x1b[1~", "ed-move-to-beg"},      {"\x1b[7~", "ed-move-to-beg"},
    {"\x1b[F", "ed-move-to-end"},       {"\x1bOF", "ed-move-to-end"},
    {"\x1b[4~", "ed-move-to-end"},      {"\x1b[8~", "ed-move-to-end"},
    {"\x1b[3~", "ed-delete-next-char"}, {"^U", "vi-kill-line-prev"},
    {"^W", "ed-delete-prev-word"},      {"^I", "ed-insert"},
};

// The terminal's own insertion and deletion of characters, which libedit would use to
// redraw a line after an edit. With them, libedit loses track of the cursor after an edit
// next to a character two columns wide (it moves the cursor back by one column after
// redrawing such a character), and the screen no longer shows the line. Without them it
// redraws the rest of the line instead.
constexpr const char* kInsertAndDelete[] = {"im", "ei", "ic", "IC", "dc", "DC"};

// The terminal libedit draws with (TerminalFacts::description); null where there is
// none. libedit would otherwise say so on the error stream and draw as on a dumb
// terminal, which gets wrapped lines wrong.
const char* editorTerminal() {
  const std::string& description = terminalFacts().description;
  return description.empty() ? nullptr : description.c_str();
}

// Sets TERM to `term` for as long as it lives, where it differs: libedit takes the
// terminal's description from TERM when it sets up, and says on the error stream when the
// database lacks it.
class TermForSetUp {
 public:
  explicit TermForSetUp(const char* term) {
    const char* own = std::getenv("TERM");
    if (term == nullptr || own == nullptr || std::strcmp(own, term) == 0) return;
    own_ = own;
    setenv("TERM", term, 1);
    changed_ = true;
  }
  TermForSetUp(const TermForSetUp&) = delete;
  TermForSetUp& operator=(const TermForSetUp&) = delete;
  ~TermForSetUp() {
    if (changed_) setenv("TERM", own_.c_str(), 1);
  }

 private:
  std::string own_;
  bool changed_ = false;
};

}  // namespace

bool lineEditingWanted(const Console& console) {
  if (!console.in_is_terminal || !console.out_is_terminal || editorTerminal() == nullptr) {
    return false;
  }
  // Without a UTF-8 character type the editor would drop every typed letter above ASCII:
  // the terminal's own line mode keeps them.
  bool made = false;
  if (locale_t ctype = editorCtype(made)) freelocale(ctype);
  return made;
}

std::unique_ptr<LineEditor> LineEditor::open(const Console& console) {
  auto state = std::make_unique<State>();
  state->out = console.out;
  state->in_fd = fileno(console.in);
  // libedit sets the terminal's modes as it sets up: they are given back as they were.
  HeldModes as_set;
  as_set.keep(state->in_fd);
  bool made = false;
  state->ctype = editorCtype(made);
  if (!made) return nullptr;
  const CtypeScope ctype(state->ctype);
  {
    // libedit writes through the streams, which wait for the terminal in the one wait
    // (console/waiting_output.h): its echo, prompt and redraw never block outside it. It
    // sets the terminal's modes on the descriptors.
    const TermForSetUp term(editorTerminal());
    state->editline =
        el_init_fd("pgmenu", console.in, console.out, console.err, state->in_fd,
                   inheritedDescriptor(console.out), inheritedDescriptor(console.err));
  }
  if (state->editline == nullptr) return nullptr;

  EditLine* editline = state->editline;
  el_set(editline, EL_CLIENTDATA, state.get());
  el_set(editline, EL_EDITOR, "emacs");
  el_set(editline, EL_PROMPT, promptOf);
  for (const char* capability : kInsertAndDelete) {
    el_set(editline, EL_SETTC, capability, "", nullptr);
  }
  el_set(editline, EL_GETCFN, readCharacter);
  // Between lines the terminal stays as the person set it: libedit would otherwise force
  // its own choice of echo, line ends and signals whenever it ends a line, and it has
  // made that choice once already, on setting up.
  el_set(editline, EL_SETTY, "-x", "opost", "onlcr", "onlret", "icrnl", "inlcr", "igncr", "isig",
         "icanon", "echo", "echoe", "echoctl", "echonl", "iexten", "noflsh", "flusho", "extproc",
         nullptr);
  // While a line is edited, too, the terminal keeps its queues on Ctrl-C, Ctrl-\ and Ctrl-Z
  // as the program set it (keepTerminalQueues): libedit's raw mode would clear NOFLSH.
  el_set(editline, EL_SETTY, "-d", "noflsh", nullptr);
  // Wide names: libedit keeps these pointers, where it would keep (and never free) copies
  // of narrow ones.
  el_wset(editline, EL_ADDFN, L"pgmenu-paste", L"Take a bracketed paste", takePaste);
  el_set(editline, EL_BIND, kPasteStart, "pgmenu-paste", nullptr);
  el_wset(editline, EL_ADDFN, L"pgmenu-ignore", L"Drop a key", ignoreKey);
  el_wset(editline, EL_ADDFN, L"pgmenu-search", L"Search the history", searchHistory);
  el_set(editline, EL_BIND, "^R", "pgmenu-search", nullptr);
  el_wset(editline, EL_ADDFN, L"pgmenu-redraw", L"Redraw the line", redraw);
  el_set(editline, EL_BIND, kRedrawBinding, "pgmenu-redraw", nullptr);
  el_set(editline, EL_BIND, kPasteEndMark, "pgmenu-ignore", nullptr);
  el_wset(editline, EL_ADDFN, L"pgmenu-end-or-delete", L"End of input or delete", endOrDelete);
  el_set(editline, EL_BIND, "^D", "pgmenu-end-or-delete", nullptr);
  el_wset(editline, EL_ADDFN, L"pgmenu-quote", L"Take the next key as it is", quoteKey);
  el_set(editline, EL_BIND, "^V", "pgmenu-quote", nullptr);
  for (const auto& binding : kBindings) {
    el_set(editline, EL_BIND, binding.keys, binding.action, nullptr);
  }
  as_set.release();
  return std::unique_ptr<LineEditor>(new LineEditor(std::move(state)));
}
