// The line editor of POSIX systems: libedit (BSD editline), in emacs mode. The terminal is
// in raw mode only while a line is read; libedit puts it back as it was when the line ends.
#include <histedit.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "console/interrupt.h"
#include "console/line_editor.h"
#include "console/stop_signals.h"
#include "console/terminal.h"
#include "console/wait.h"

namespace {

constexpr int kHistorySize = 500;
constexpr int kTabStop = 8;
// What xterm's bracketed paste mode (2004) puts around a paste, and the mode's switches.
constexpr wchar_t kPasteEnd[] = L"\x1b[201~";
constexpr char kPasteStart[] = "\x1b[200~";
constexpr char kBracketedPasteOn[] = "\x1b[?2004h";
constexpr char kBracketedPasteOff[] = "\x1b[?2004l";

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
    {"^W", "ed-delete-prev-word"},
};

}  // namespace

struct LineEditor::State {
  EditLine* editline = nullptr;
  History* history = nullptr;
  std::FILE* out = nullptr;
  int in_fd = -1;
  std::string prompt;  // The editor's prompt: the last line of the prompt being shown.
  bool interrupted = false;
  bool after_cr = false;    // The last character read was a CR, which ends a line.
  bool given_back = false;  // Ctrl-Z gave the terminal back, not taken again yet.
  bool paste_of_lines = false;
  std::string paste;  // A paste holding line ends, in the locale's encoding.

  ~State() {
    if (editline != nullptr) el_end(editline);
    if (history != nullptr) history_end(history);
  }
};

namespace {

LineEditor::State& stateOf(EditLine* editline) {
  void* data = nullptr;
  el_get(editline, EL_CLIENTDATA, &data);
  return *static_cast<LineEditor::State*>(data);
}

char* promptOf(EditLine* editline) { return stateOf(editline).prompt.data(); }

// True when this program is the terminal's foreground job: only then may it set the
// terminal's modes (elsewhere it would be stopped by SIGTTOU for it).
bool inForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

// Takes the terminal for editing, or gives it back as the person had it.
void takeTerminal(EditLine* editline, LineEditor::State& state, bool take) {
  el_set(editline, EL_PREP_TERM, take ? 1 : 0);
  std::fputs(take ? kBracketedPasteOn : kBracketedPasteOff, state.out);
  std::fflush(state.out);
  noteBracketedPaste(take);
}

// Acts on job control while a line is edited: Ctrl-Z gives the terminal back and stops
// the program; once it goes on in the foreground, the terminal is taken again and the
// prompt and the line are drawn anew, at the window's width, as they are sent.
void followJobControl(EditLine* editline, LineEditor::State& state) {
  const JobEvents events = takeJobEvents();
  if (!events.any()) return;
  bool redraw = events.resize;
  if (events.suspend) {
    takeTerminal(editline, state, false);
    state.given_back = true;
    suspendProgram();
    takeJobEvents();  // The SIGCONT that continued it.
    redraw = true;
  }
  if ((events.resume || redraw) && state.given_back && inForeground(state.in_fd)) {
    takeTerminal(editline, state, true);
    state.given_back = false;
    redraw = true;
  }
  if (redraw && !state.given_back) {
    std::fputs("\r\n", state.out);
    std::fflush(state.out);
    el_resize(editline);
    el_set(editline, EL_REFRESH);
  }
}

// Reads one character for libedit, in the locale's encoding, through the one wait. A stop
// request that breaks the read ends the line (libedit sees a read error). A
// byte that cannot start or continue a character in the locale's encoding is dropped, and
// so is the LF of an Enter that sends CR LF: the CR has ended the line already.
int readCharacter(EditLine* editline, wchar_t* out) {
  LineEditor::State& state = stateOf(editline);
  std::mbstate_t shift{};
  *out = L'\0';
  for (;;) {
    if (waitFor(state.in_fd, WaitDirection::kRead, kNoDeadline) == WaitResult::kWoken) {
      followJobControl(editline, state);
      if (takeReadBreak(true) == ReadBreak::kNone) continue;
      state.interrupted = true;
      return -1;
    }
    char byte = 0;
    const ssize_t n = ::read(state.in_fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? 0 : -1;
    const bool lf_of_cr_lf = state.after_cr && byte == '\n';
    state.after_cr = byte == '\r';
    if (lf_of_cr_lf) continue;
    const std::size_t used = std::mbrtowc(out, &byte, 1, &shift);
    if (used == static_cast<std::size_t>(-2)) continue;
    if (used == static_cast<std::size_t>(-1)) {
      shift = std::mbstate_t{};
      continue;
    }
    return 1;
  }
}

// Bound to the start of a bracketed paste: reads the paste to its end. One line (line ends
// at its very end are dropped) goes into the line as text; a paste holding line ends ends
// the line, and the reader refuses it whole.
unsigned char takePaste(EditLine* editline, int /*key*/) {
  LineEditor::State& state = stateOf(editline);
  std::wstring text;
  const std::size_t end_length = std::wcslen(kPasteEnd);
  for (;;) {
    wchar_t c = L'\0';
    if (el_wgetc(editline, &c) != 1) return CC_EOF;
    text += c;
    if (text.size() >= end_length &&
        std::equal(text.end() - static_cast<std::ptrdiff_t>(end_length), text.end(), kPasteEnd)) {
      text.resize(text.size() - end_length);
      break;
    }
  }
  std::replace(text.begin(), text.end(), L'\r', L'\n');
  while (!text.empty() && text.back() == L'\n') text.pop_back();
  if (text.find(L'\n') == std::wstring::npos && text.find(L'\0') == std::wstring::npos) {
    el_winsertstr(editline, text.c_str());
    return CC_REFRESH;
  }
  state.paste.clear();
  std::mbstate_t shift{};
  char bytes[MB_LEN_MAX];
  for (const wchar_t c : text) {
    const std::size_t length = std::wcrtomb(bytes, c, &shift);
    if (length != static_cast<std::size_t>(-1)) state.paste.append(bytes, length);
  }
  state.paste_of_lines = true;
  return CC_NEWLINE;
}

// Bound to Ctrl-D: on an empty line the end of input, as at a terminal in its own line
// mode (without libedit's echo of "^D"); elsewhere it deletes the character under the
// cursor.
unsigned char endOrDelete(EditLine* editline, int /*key*/) {
  const LineInfoW* line = el_wline(editline);
  if (line->buffer == line->lastchar) return CC_EOF;
  if (line->cursor == line->lastchar) return CC_NORM;
  el_cursor(editline, 1);
  el_wdeletestr(editline, 1);
  return CC_REFRESH;
}

// The last line of `prompt`, its tabs shown as blanks up to the next tab stop.
std::string editorPrompt(const char* last_line) {
  std::string shown;
  for (const char* c = last_line; *c != '\0'; ++c) {
    if (*c == '\t') {
      shown.append(kTabStop - shown.size() % kTabStop, ' ');
    } else {
      shown += *c;
    }
  }
  return shown;
}

}  // namespace

bool lineEditingWanted(const Console& console) {
  const char* term = std::getenv("TERM");
  return console.in_is_terminal && console.out_is_terminal && term != nullptr && *term != '\0' &&
         std::strcmp(term, "dumb") != 0;
}

std::unique_ptr<LineEditor> LineEditor::open(const Console& console) {
  auto state = std::make_unique<State>();
  state->out = console.out;
  state->in_fd = fileno(console.in);
  termios as_set{};
  const bool have_mode = tcgetattr(state->in_fd, &as_set) == 0;
  state->history = history_init();
  state->editline = el_init("pgmenu", console.in, console.out, console.err);
  if (state->history == nullptr || state->editline == nullptr) return nullptr;

  HistEvent event;
  history(state->history, &event, H_SETSIZE, kHistorySize);
  history(state->history, &event, H_SETUNIQUE, 1);
  EditLine* editline = state->editline;
  el_set(editline, EL_CLIENTDATA, state.get());
  el_set(editline, EL_EDITOR, "emacs");
  el_set(editline, EL_PROMPT, promptOf);
  el_set(editline, EL_HIST, history, state->history);
  el_set(editline, EL_GETCFN, readCharacter);
  // Between lines the terminal stays as the person set it: libedit would otherwise force
  // its own choice of echo, line ends and signals whenever it ends a line, and it has
  // made that choice once already, on setting up.
  el_set(editline, EL_SETTY, "-x", "opost", "onlcr", "onlret", "icrnl", "inlcr", "igncr", "isig",
         "icanon", "echo", "echoe", "echoctl", "echonl", "iexten", "noflsh", "flusho", "extproc",
         nullptr);
  // Wide names: libedit keeps these pointers, where it would keep (and never free) copies
  // of narrow ones.
  el_wset(editline, EL_ADDFN, L"pgmenu-paste", L"Take a bracketed paste", takePaste);
  el_set(editline, EL_BIND, kPasteStart, "pgmenu-paste", nullptr);
  el_wset(editline, EL_ADDFN, L"pgmenu-end-or-delete", L"End of input or delete", endOrDelete);
  el_set(editline, EL_BIND, "^D", "pgmenu-end-or-delete", nullptr);
  for (const auto& binding : kBindings) {
    el_set(editline, EL_BIND, binding.keys, binding.action, nullptr);
  }
  if (have_mode) tcsetattr(state->in_fd, TCSANOW, &as_set);
  return std::unique_ptr<LineEditor>(new LineEditor(std::move(state)));
}

LineEditor::LineEditor(std::unique_ptr<State> state) : state_(std::move(state)) {}

LineEditor::~LineEditor() = default;

EditedLine LineEditor::read(const char* prompt, std::string& line) {
  State& state = *state_;
  const char* last_line = std::strrchr(prompt, '\n');
  last_line = last_line != nullptr ? last_line + 1 : prompt;
  // Raw mode before anything of the prompt shows: a key pressed once the prompt is on the
  // screen reaches libedit as it was typed (a Ctrl-D typed in the terminal's line mode
  // would arrive as an empty line's end, read as a NUL byte).
  el_set(state.editline, EL_PREP_TERM, 1);
  std::fputs(kBracketedPasteOn, state.out);
  noteBracketedPaste(true);
  std::fwrite(prompt, 1, static_cast<std::size_t>(last_line - prompt), state.out);
  std::fflush(state.out);
  state.prompt = editorPrompt(last_line);
  state.interrupted = false;
  state.paste_of_lines = false;

  state.given_back = false;
  int count = 0;
  const char* text = [&] {
    const JobHandlers job_control;
    return el_gets(state.editline, &count);
  }();
  // The program is about to end: the terminal is given back first, its output resumed
  // should Ctrl-S hold it, so that nothing written from here on can wait for ever.
  if (stopRequested()) restoreTerminal();
  std::fputs(kBracketedPasteOff, state.out);
  std::fflush(state.out);
  noteBracketedPaste(false);
  if (state.interrupted) return EditedLine::kInterrupted;
  if (!state.paste_of_lines && (text == nullptr || count <= 0)) return EditedLine::kEndOfInput;

  line.assign(text != nullptr && count > 0 ? text : "",
              count > 0 ? static_cast<std::size_t>(count) : 0);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!state.paste_of_lines) return EditedLine::kLine;
  line += state.paste;
  state.paste.clear();
  return EditedLine::kPasteOfLines;
}

void LineEditor::remember(const std::string& statement) {
  HistEvent event;
  history(state_->history, &event, H_ENTER, statement.c_str());
}
