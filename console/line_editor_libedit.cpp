// The line editor of POSIX systems: libedit (BSD editline), in emacs mode. The terminal is
// in raw mode only while a line is read; libedit puts it back as it was when the line ends.
// This file reads the keys and the lines; the editor's other jobs have files of their own
// (console/line_editor_posix.h).
#include <histedit.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <string>

#include "console/line_editor.h"
#include "console/line_editor_posix.h"
#include "console/stop_signals.h"
#include "console/terminal.h"
#include "console/wait.h"

namespace line_editor {

LineEditor::State& stateOf(EditLine* editline) {
  void* data = nullptr;
  el_get(editline, EL_CLIENTDATA, &data);
  return *static_cast<LineEditor::State*>(data);
}

namespace {

wchar_t byteMark(char byte) {
  return static_cast<wchar_t>(kByteMarkFirst + static_cast<unsigned char>(byte));
}

}  // namespace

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

}  // namespace line_editor

using line_editor::CtypeScope;
using line_editor::isByteMark;
using line_editor::kBracketedPasteOff;
using line_editor::kBracketedPasteOn;
using line_editor::kByteMarkFirst;
using line_editor::kRedrawKey;
using line_editor::narrow;
using line_editor::stateOf;
using line_editor::wide;

namespace {

constexpr int kTabStop = 8;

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

}  // namespace

namespace line_editor {

char* promptOf(EditLine* editline) {
  LineEditor::State& state = stateOf(editline);
  if (!state.searching) {
    const std::string mark =
        state.past_room > 0 ? "[+" + std::to_string(state.past_room) + " bytes] " : "";
    state.prompt = mark + editorPrompt(state.prompt_line);
    return state.prompt.data();
  }
  return searchPrompt(editline, state);
}

// Bound to the redraw key: libedit redraws the prompt and the line.
unsigned char redraw(EditLine* /*editline*/, int /*key*/) { return CC_REFRESH; }

namespace {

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

}  // namespace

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

}  // namespace line_editor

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
