// The line editor of POSIX systems: libedit (BSD editline), in emacs mode. The terminal is
// in raw mode only while a line is read; libedit puts it back as it was when the line ends.
#include <histedit.h>
#include <langinfo.h>
#include <locale.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "console/line_editor.h"
#include "console/menu_number.h"
#include "console/stop_dispatch.h"
#include "console/stop_signals.h"
#include "console/terminal.h"
#include "console/wait.h"
#include "console/waiting_output.h"

namespace {

constexpr int kHistorySize = 500;
constexpr int kTabStop = 8;
// What xterm's bracketed paste mode (2004) puts around a paste, and the mode's switches.
constexpr wchar_t kPasteEnd[] = L"\x1b[201~";
constexpr char kPasteStart[] = "\x1b[200~";
constexpr char kPasteEndMark[] = "\x1b[201~";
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
    {"^W", "ed-delete-prev-word"},      {"^I", "ed-insert"},
};

// The terminal's own insertion and deletion of characters, which libedit would use to
// redraw a line after an edit. With them, libedit loses track of the cursor after an edit
// next to a character two columns wide (it moves the cursor back by one column after
// redrawing such a character), and the screen no longer shows the line. Without them it
// redraws the rest of the line instead.
constexpr const char* kInsertAndDelete[] = {"im", "ei", "ic", "IC", "dc", "DC"};

}  // namespace

struct LineEditor::State {
  EditLine* editline = nullptr;
  std::map<std::string, HistoryW*> histories;  // By prompt.
  std::FILE* out = nullptr;
  int in_fd = -1;
  std::string prompt_line;  // The last line of the prompt being shown, as given.
  std::string prompt;       // The editor's prompt: that line, marked when the line is past
                            // its room, its tabs as blanks.
  bool interrupted = false;
  bool show_interrupt = false;         // Ctrl-C came; the line is drawn with the cursor at its end
                                       // and "^C" goes behind it before the line ends.
  bool after_cr = false;               // The last character read was a CR, which ends a line.
  bool given_back = false;             // Ctrl-Z gave the terminal back, not taken again yet.
  HistoryW* history = nullptr;         // That of the line being read.
  StopPhase phase = StopPhase::kMenu;  // Of the line being read.
  // Ctrl-R: while the history is searched, the line holds what is searched for and the
  // prompt shows the match; the line as it was waits in `before_search`.
  bool searching = false;
  std::wstring before_search;
  int skipped = 0;            // Newer matches passed over by Ctrl-R pressed again.
  std::string search_prompt;  // The prompt while searching.
  wchar_t queued = L'\0';     // A key to give libedit before reading the next one.
  bool paste_of_lines = false;
  bool ended_by_paste = false;    // A paste that ended the line is in `paste`.
  bool in_paste = false;          // A bracketed paste is being read.
  bool paste_went_quiet = false;  // Its end mark did not come in time.
  std::string paste;              // A paste that ended the line, in the locale's encoding.
  // The character type the editor works in where the program's own cannot read the
  // terminal's characters; null where it can.
  locale_t ctype = nullptr;
  int unreadable_byte = -1;  // LineEditor::unreadableByte().
  // The room of the line being read, and how many bytes the line holds past it as its
  // mark shows them (0: within it).
  LineRoom room;
  std::size_t past_room = 0;
  // The bytes of a character begun and not ended yet, and characters read and not given
  // to libedit yet.
  std::string partial;
  std::wstring decoded;

  ~State() {
    if (editline != nullptr) el_end(editline);
    for (const auto& kept : histories) history_wend(kept.second);
    if (ctype != nullptr) freelocale(ctype);
  }

  // The history named `name`, begun on its first use; null when libedit cannot make one.
  HistoryW* historyOf(const std::string& name) {
    const auto found = histories.find(name);
    if (found != histories.end()) return found->second;
    HistoryW* made = history_winit();
    if (made == nullptr) return nullptr;
    HistEventW event;
    history_w(made, &event, H_SETSIZE, kHistorySize);
    history_w(made, &event, H_SETUNIQUE, 1);
    histories.emplace(name, made);
    return made;
  }
};

namespace {

LineEditor::State& stateOf(EditLine* editline) {
  void* data = nullptr;
  el_get(editline, EL_CLIENTDATA, &data);
  return *static_cast<LineEditor::State*>(data);
}

// Asks libedit to redraw the prompt and the line, as it does after an edit.
constexpr wchar_t kRedrawKey = L'\x1e';
constexpr char kRedrawBinding[] = "^^";

// A byte the locale's encoding cannot decode stands in the editor's line as a lone
// surrogate, U+DC00 plus the byte (U+DC80 to U+DCFF for the bytes above ASCII), which no
// decoded character is. It goes back to the byte when the line is made narrow again.
constexpr wchar_t kByteMarkFirst = 0xDC00;
constexpr wchar_t kByteMarkLast = 0xDCFF;

bool isByteMark(wchar_t c) { return c >= kByteMarkFirst && c <= kByteMarkLast; }

wchar_t byteMark(char byte) {
  return static_cast<wchar_t>(kByteMarkFirst + static_cast<unsigned char>(byte));
}

// `begin` to `end` in the locale's encoding, each byte mark as its byte.
std::string narrow(const wchar_t* begin, const wchar_t* end) {
  std::string text;
  std::mbstate_t shift{};
  char bytes[MB_LEN_MAX];
  for (const wchar_t* c = begin; c < end; ++c) {
    if (isByteMark(*c)) {
      text += static_cast<char>(*c - kByteMarkFirst);
      continue;
    }
    const std::size_t length = std::wcrtomb(bytes, *c, &shift);
    if (length != static_cast<std::size_t>(-1)) text.append(bytes, length);
  }
  return text;
}

std::string narrow(const std::wstring& text) {
  return narrow(text.data(), text.data() + text.size());
}

// Decodes the characters that `bytes` begins with into `out`, and leaves in `bytes` the
// start of a character not ended yet. A byte that cannot start or continue a character
// goes into `out` as its mark, and decoding goes on at the next byte, so that nothing
// behind it is lost. With `at_end`, a character not ended is marked byte by byte too.
void decode(std::string& bytes, std::wstring& out, bool at_end) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::mbstate_t shift{};
    wchar_t c = L'\0';
    const std::size_t used = std::mbrtowc(&c, bytes.data() + at, bytes.size() - at, &shift);
    if (used == static_cast<std::size_t>(-2) && !at_end) break;
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
      out += byteMark(bytes[at]);
      ++at;
      continue;
    }
    out += c;
    at += used == 0 ? 1 : used;
  }
  bytes.erase(0, at);
}

// What the line of `editline` holds, in the locale's encoding.
std::string lineText(EditLine* editline) {
  const LineInfoW* line = el_wline(editline);
  return narrow(line->buffer, line->lastchar);
}

// How many bytes the reader could not store of `text`: how much longer than the room is
// what it keeps, from the first character that is not white space on (at the menu, from
// the statement behind the number). 0 when it fits.
std::size_t bytesPastRoom(const std::string& text, const LineRoom& room) {
  std::size_t at = 0;
  while (at < text.size() && isCSpace(static_cast<unsigned char>(text[at]))) ++at;
  std::size_t bytes = room.bytes;
  if (room.behind_number != nullptr) {
    MenuNumber number;
    while (at < text.size() && number.take(static_cast<unsigned char>(text[at]))) ++at;
    if (!number.hasDigits()) return 0;  // No number yet: nothing behind it is read.
    bytes = room.behind_number(number.value());
    while (at < text.size() && isCSpace(static_cast<unsigned char>(text[at]))) ++at;
  }
  const std::size_t kept = text.size() - at;
  return bytes != LineRoom::kUnlimited && kept > bytes ? kept - bytes : 0;
}

// The newest line of `history` that holds `query`, passing over `skip` different newer
// ones; false when there is none.
bool findInHistory(HistoryW* history, const std::string& query, int skip, std::string& match) {
  if (query.empty()) return false;
  std::vector<std::string> passed;
  HistEventW event;
  for (int found = history_w(history, &event, H_FIRST); found == 0;
       found = history_w(history, &event, H_NEXT)) {
    const std::string entry = narrow(event.str, event.str + std::wcslen(event.str));
    if (entry.find(query) == std::string::npos ||
        std::find(passed.begin(), passed.end(), entry) != passed.end()) {
      continue;
    }
    if (static_cast<int>(passed.size()) == skip) {
      match = entry;
      return true;
    }
    passed.push_back(entry);
  }
  return false;
}

// Replaces what the line of `editline` holds by `text`, the cursor at its end.
void replaceLine(EditLine* editline, const std::wstring& text) {
  const LineInfoW* line = el_wline(editline);
  el_cursor(editline, static_cast<int>(line->lastchar - line->cursor));
  el_wdeletestr(editline, static_cast<int>(line->lastchar - line->buffer));
  if (!text.empty()) el_winsertstr(editline, text.c_str());
}

// `text` as the editor's line holds it, a byte the locale cannot decode as its mark.
std::wstring wide(const std::string& text) {
  std::string bytes = text;
  std::wstring out;
  decode(bytes, out, true);
  return out;
}

// The last line of a prompt, its tabs shown as blanks up to the next tab stop.
std::string editorPrompt(const std::string& last_line) {
  std::string shown;
  for (const char c : last_line) {
    if (c == '\t') {
      shown.append(kTabStop - shown.size() % kTabStop, ' ');
    } else {
      shown += c;
    }
  }
  return shown;
}

char* promptOf(EditLine* editline) {
  LineEditor::State& state = stateOf(editline);
  if (!state.searching) {
    const std::string mark =
        state.past_room > 0 ? "[+" + std::to_string(state.past_room) + " bytes] " : "";
    state.prompt = mark + editorPrompt(state.prompt_line);
    return state.prompt.data();
  }
  std::string match;
  const std::string query = lineText(editline);
  if (query.empty()) {
    state.search_prompt = "search: ";
  } else if (findInHistory(state.history, query, state.skipped, match)) {
    // Shown on one line: a tab or other control as a blank, and in the prompt, which
    // libedit decodes itself, a byte the locale cannot decode as a question mark.
    std::wstring shown = wide(match);
    std::replace_if(
        shown.begin(), shown.end(), [](wchar_t c) { return c < L' '; }, L' ');
    std::replace_if(shown.begin(), shown.end(), isByteMark, L'?');
    state.search_prompt = "[" + narrow(shown) + "] search: ";
  } else {
    state.search_prompt = "[no match] search: ";
  }
  return state.search_prompt.data();
}

// Bound to Ctrl-R: searches the history of the prompt, newest first, for what is typed
// next. Pressed again, it finds the next older match.
unsigned char searchHistory(EditLine* editline, int /*key*/) {
  LineEditor::State& state = stateOf(editline);
  if (!state.searching) {
    const LineInfoW* line = el_wline(editline);
    state.before_search.assign(line->buffer, line->lastchar);
    replaceLine(editline, L"");
    state.searching = true;
    state.skipped = 0;
    return CC_REFRESH;
  }
  std::string match;
  if (findInHistory(state.history, lineText(editline), state.skipped + 1, match)) {
    ++state.skipped;
  }
  return CC_REFRESH;
}

// Ends a search: the line becomes the match when `take_match` and there is one, and is
// given back as it was before the search otherwise. Returns whether there was a match.
bool endSearch(EditLine* editline, bool take_match) {
  LineEditor::State& state = stateOf(editline);
  std::string match;
  const bool found = findInHistory(state.history, lineText(editline), state.skipped, match);
  state.searching = false;
  replaceLine(editline, found && take_match ? wide(match) : state.before_search);
  return found;
}

// A key typed while the history is searched: text and Backspace change what is searched
// for, Ctrl-R goes on to an older match, Ctrl-G gives the line back as it was. Enter runs
// the match; with no match it gives the prompt back. Any other key takes the match into
// the line and then acts on it. Returns the key for libedit, after which the line is
// redrawn.
wchar_t keyWhileSearching(EditLine* editline, wchar_t key) {
  LineEditor::State& state = stateOf(editline);
  if (key == L'\x12') return key;
  if (key == L'\x7f' || key == L'\b') {
    const LineInfoW* line = el_wline(editline);
    if (line->lastchar > line->buffer) el_wdeletestr(editline, 1);
    state.skipped = 0;
  } else if (key == L'\x07') {
    endSearch(editline, false);
  } else if (key == L'\r' || key == L'\n') {
    if (endSearch(editline, true)) state.queued = L'\r';
  } else if (key == L'\t' || key >= L' ') {
    const wchar_t typed[] = {key, L'\0'};
    el_winsertstr(editline, typed);
    state.skipped = 0;
  } else {
    endSearch(editline, true);
    state.queued = key;
  }
  return kRedrawKey;
}

// Bound to the redraw key: libedit redraws the prompt and the line.
unsigned char redraw(EditLine* /*editline*/, int /*key*/) { return CC_REFRESH; }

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

// Answers the stops that woke the read, job control with them, through the dispatcher:
// Ctrl-Z gives the terminal back and stops the program; once it goes on in the foreground,
// the terminal is taken again and the prompt and the line are drawn anew, once, at the
// window's width, as they are sent. A resize draws them anew too.
ReadBreak answerStopsWhileEditing(EditLine* editline, LineEditor::State& state) {
  struct {
    bool draw_again = false;  // A resize, or the terminal taken again.
    bool resume = false;      // fg.
  } after;
  StopHands hands;
  hands.suspend = [editline, &state] {
    takeTerminal(editline, state, false);
    // The person's own modes while the program is stopped: those of start-up.
    restoreTerminal();
    state.given_back = true;
    suspendProgram();
  };
  hands.redraw = [&after](StopEvent event) {
    (event == StopEvent::kResize ? after.draw_again : after.resume) = true;
  };
  const ReadBreak why = takeReadBreak(state.phase, true, hands, StopKinds::kBoth);
  if ((after.resume || after.draw_again) && state.given_back && inForeground(state.in_fd)) {
    // libedit takes the modes the terminal has now for its own between lines.
    keepTerminalQueues();
    takeTerminal(editline, state, true);
    state.given_back = false;
    after.draw_again = true;
  }
  if (after.draw_again && !state.given_back) {
    std::fputs("\r\n", state.out);
    std::fflush(state.out);
    el_resize(editline);
    el_set(editline, EL_REFRESH);
  }
  return why;
}

// Reads one character for libedit, in the locale's encoding, through the one wait. A stop
// request that breaks the read ends the line (libedit sees a read error). A byte that
// cannot start or continue a character in the locale's encoding is given as its mark, and
// the bytes behind it are read afresh; the LF of an Enter that sends CR LF is dropped: the
// CR has ended the line already.
int readKey(EditLine* editline, wchar_t* out) {
  LineEditor::State& state = stateOf(editline);
  *out = L'\0';
  for (;;) {
    if (!state.decoded.empty()) {
      *out = state.decoded.front();
      state.decoded.erase(0, 1);
      return 1;
    }
    // Within a bracketed paste, its end mark is awaited for one quiet spell at most.
    const Deadline deadline = state.in_paste ? deadlineIn(kPasteQuietMilliseconds) : kNoDeadline;
    const WaitResult waited = waitFor(state.in_fd, WaitDirection::kRead, deadline);
    if (waited == WaitResult::kWoken) {
      if (answerStopsWhileEditing(editline, state) == ReadBreak::kNone) continue;
      state.interrupted = true;
      return -1;
    }
    if (waited == WaitResult::kDeadline) {
      // A character begun and never ended is kept, byte by byte, as marks.
      decode(state.partial, state.decoded, true);
      if (!state.decoded.empty()) continue;
      state.paste_went_quiet = true;
      return 0;
    }
    char byte = 0;
    const ssize_t n = ::read(state.in_fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? 0 : -1;
    const bool lf_of_cr_lf = state.after_cr && byte == '\n';
    state.after_cr = byte == '\r';
    if (lf_of_cr_lf) continue;
    state.partial += byte;
    decode(state.partial, state.decoded, false);
  }
}

// Notes how far the line stands past its room. When that changed, the prompt's mark is to
// be drawn anew, and the function says so; the bell rings when the line has just gone past.
bool notePastRoom(EditLine* editline, LineEditor::State& state) {
  const std::size_t past = bytesPastRoom(lineText(editline), state.room);
  if (past == state.past_room) return false;
  if (state.past_room == 0) std::fputs("\a", state.out);
  state.past_room = past;
  return true;
}

// Gives libedit its next key: one held back by a search, or one read, which a search may
// take for its own. Before a key is read, a line that went past its room or came back
// within it since the last key is drawn anew with its mark. Ctrl-C draws the line with
// the cursor at its end first, and then "^C" behind it ends the line.
int readCharacter(EditLine* editline, wchar_t* out) {
  LineEditor::State& state = stateOf(editline);
  if (state.show_interrupt) {
    std::fputs("^C", state.out);
    std::fflush(state.out);
    return -1;
  }
  if (!state.in_paste && !state.searching && notePastRoom(editline, state)) {
    *out = kRedrawKey;
    return 1;
  }
  if (state.queued != L'\0') {
    *out = state.queued;
    state.queued = L'\0';
    return 1;
  }
  const int read = readKey(editline, out);
  if (read == -1 && state.interrupted && !state.in_paste && endSignal() == 0) {
    const LineInfoW* line = el_wline(editline);
    el_cursor(editline, static_cast<int>(line->lastchar - line->cursor));
    state.show_interrupt = true;
    *out = kRedrawKey;
    return 1;
  }
  if (read == 1 && state.searching && !state.in_paste) *out = keyWhileSearching(editline, *out);
  return read;
}

// Bound to the start of a bracketed paste: reads the paste to its end mark, or until it
// has been quiet for kPasteQuietMilliseconds. One line (line ends at its very end are
// dropped) goes into the line as text. A paste holding line ends, or a NUL, ends the line
// as Enter does, and the reader refuses it whole.
unsigned char takePaste(EditLine* editline, int /*key*/) {
  LineEditor::State& state = stateOf(editline);
  std::wstring text;
  const std::size_t end_length = std::wcslen(kPasteEnd);
  state.in_paste = true;
  state.paste_went_quiet = false;
  for (;;) {
    wchar_t c = L'\0';
    const int read = el_wgetc(editline, &c);
    if (read != 1 && state.paste_went_quiet) break;
    if (read != 1) {
      state.in_paste = false;
      return CC_EOF;
    }
    text += c;
    if (text.size() >= end_length &&
        std::equal(text.end() - static_cast<std::ptrdiff_t>(end_length), text.end(), kPasteEnd)) {
      text.resize(text.size() - end_length);
      break;
    }
  }
  state.in_paste = false;
  std::replace(text.begin(), text.end(), L'\r', L'\n');
  while (!text.empty() && text.back() == L'\n') text.pop_back();
  const bool of_lines = text.find(L'\n') != std::wstring::npos;
  if (!of_lines && text.find(L'\0') == std::wstring::npos) {
    // Whole, past the room or not: the reader refuses a line too long to store.
    el_winsertstr(editline, text.c_str());
    return CC_REFRESH;
  }
  state.paste = narrow(text);
  state.paste_of_lines = of_lines;
  state.ended_by_paste = true;
  // Enter, pushed for libedit to read next, ends the line on the screen as well.
  el_wpush(editline, L"\r");
  return CC_NORM;
}

// Bound to Ctrl-V: the next key goes into the line as it is, a control character too.
// A line end so typed is kept, and the reader refuses the line as one of several lines.
unsigned char quoteKey(EditLine* editline, int /*key*/) {
  const LineEditor::State& state = stateOf(editline);
  wchar_t c = L'\0';
  const int read = el_wgetc(editline, &c);
  if (read != 1) return CC_EOF;
  if (state.show_interrupt) return CC_REFRESH;
  if (c == L'\0') return CC_ERROR;
  const wchar_t typed[] = {c, L'\0'};
  el_winsertstr(editline, typed);
  return CC_REFRESH;
}

// Bound to an end of paste mark with no paste open: it is dropped.
unsigned char ignoreKey(EditLine* /*editline*/, int /*key*/) { return CC_NORM; }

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

}  // namespace

namespace {

// The character type for the editor to work in: in the C or POSIX locale, where the
// terminal is taken to be UTF-8 (terminalClientEncoding), a UTF-8 one of its own, so that
// every typed character is kept while the program's locale stays as it is. Null where the
// program's locale is the terminal's, or where no UTF-8 locale can be made (`made` is
// then false).
locale_t editorCtype(bool& made) {
  made = true;
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  if (locale != nullptr && std::strcmp(locale, "C") != 0 && std::strcmp(locale, "POSIX") != 0) {
    return nullptr;
  }
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  made = utf8 != nullptr;
  return utf8;
}

// Makes `ctype`, where not null, the character type of this thread for as long as it
// lasts: libedit and the editor's own functions read and write characters through it.
class CtypeScope {
 public:
  explicit CtypeScope(locale_t ctype) : before_(ctype != nullptr ? uselocale(ctype) : nullptr) {}
  ~CtypeScope() {
    if (before_ != nullptr) uselocale(before_);
  }
  CtypeScope(const CtypeScope&) = delete;
  CtypeScope& operator=(const CtypeScope&) = delete;

 private:
  locale_t before_;
};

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
  termios as_set{};
  const bool have_mode = tcgetattr(state->in_fd, &as_set) == 0;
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
  if (have_mode) tcsetattr(state->in_fd, TCSANOW, &as_set);
  return std::unique_ptr<LineEditor>(new LineEditor(std::move(state)));
}

LineEditor::LineEditor(std::unique_ptr<State> state) : state_(std::move(state)) {}

LineEditor::~LineEditor() = default;

EditedLine LineEditor::read(const char* prompt, std::string& line, LineKind kind,
                            const char* history, const LineRoom& room) {
  State& state = *state_;
  const CtypeScope ctype(state.ctype);
  state.history = state.historyOf(history);
  if (state.history == nullptr) return EditedLine::kEndOfInput;
  el_wset(state.editline, EL_HIST, history_w, state.history);
  state.phase = kind == LineKind::kMenu ? StopPhase::kMenu : StopPhase::kPrompt;
  state.room = room;
  state.past_room = 0;
  state.partial.clear();
  state.decoded.clear();
  state.unreadable_byte = -1;
  state.searching = false;
  state.queued = L'\0';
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
  state.prompt_line = last_line;
  state.interrupted = false;
  state.show_interrupt = false;
  state.paste_of_lines = false;
  state.ended_by_paste = false;

  state.given_back = false;
  int count = 0;
  const wchar_t* text = [&] {
    const JobHandlers job_control;
    return el_wgets(state.editline, &count);
  }();
  // The program is about to end: the terminal is given back first, its output resumed
  // should Ctrl-S hold it, so that nothing written from here on can wait for ever.
  if (endSignal() != 0) restoreTerminal();
  std::fputs(kBracketedPasteOff, state.out);
  std::fflush(state.out);
  noteBracketedPaste(false);
  // Enter ends the line on the screen too; Ctrl-C, Ctrl-D and a stop leave the cursor in it.
  const bool ended = !state.interrupted && (state.ended_by_paste || (text != nullptr && count > 0));
  noteLineStart(ended);
  if (state.interrupted) return EditedLine::kInterrupted;
  if (!ended) return EditedLine::kEndOfInput;

  std::wstring typed;
  if (text != nullptr && count > 0) typed.assign(text, static_cast<std::size_t>(count));
  if (!typed.empty() && typed.back() == L'\n') typed.pop_back();
  const auto mark = std::find_if(typed.begin(), typed.end(), isByteMark);
  if (mark != typed.end()) state.unreadable_byte = static_cast<int>(*mark - kByteMarkFirst);
  line = narrow(typed);
  // A line end typed behind Ctrl-V.
  const bool of_lines = typed.find_first_of(L"\r\n") != std::wstring::npos;
  if (!state.ended_by_paste) return of_lines ? EditedLine::kPasteOfLines : EditedLine::kLine;
  line += state.paste;
  state.paste.clear();
  return state.paste_of_lines || of_lines ? EditedLine::kPasteOfLines : EditedLine::kLine;
}

int LineEditor::unreadableByte() const { return state_->unreadable_byte; }

const char* LineEditor::encodingName() const {
  return state_->ctype != nullptr ? nl_langinfo_l(CODESET, state_->ctype) : nl_langinfo(CODESET);
}

void LineEditor::remember(const std::string& text, const char* history) {
  const CtypeScope ctype(state_->ctype);
  HistoryW* kept = state_->historyOf(history);
  HistEventW event;
  if (kept != nullptr) history_w(kept, &event, H_ENTER, wide(text).c_str());
}
