#ifndef PGMENU_CONSOLE_LINE_EDITOR_POSIX_H_
#define PGMENU_CONSOLE_LINE_EDITOR_POSIX_H_

// What the files of the POSIX line editor (libedit) share: the editor's state, the line's
// characters and each job's entry points. The setup is line_editor_setup_posix.cpp, the
// Ctrl-R search line_editor_search_posix.cpp, bracketed paste line_editor_paste_posix.cpp,
// the room limit line_editor_room_posix.cpp, job control line_editor_job_control_posix.cpp,
// and the reading of keys and lines line_editor_libedit.cpp.
#include <histedit.h>
#include <locale.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>

#include "console/line_editor.h"
#include "console/stop_dispatch.h"
#include "console/stop_table.h"

namespace line_editor {

constexpr int kHistorySize = 500;

}  // namespace line_editor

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
    history_w(made, &event, H_SETSIZE, line_editor::kHistorySize);
    history_w(made, &event, H_SETUNIQUE, 1);
    histories.emplace(name, made);
    return made;
  }
};

namespace line_editor {

// What xterm's bracketed paste mode (2004) puts around a paste, and the mode's switches.
constexpr wchar_t kPasteEnd[] = L"\x1b[201~";
constexpr char kPasteStart[] = "\x1b[200~";
constexpr char kPasteEndMark[] = "\x1b[201~";
constexpr char kBracketedPasteOn[] = "\x1b[?2004h";
constexpr char kBracketedPasteOff[] = "\x1b[?2004l";

LineEditor::State& stateOf(EditLine* editline);

// Asks libedit to redraw the prompt and the line, as it does after an edit.
constexpr wchar_t kRedrawKey = L'\x1e';
constexpr char kRedrawBinding[] = "^^";

// A byte the locale's encoding cannot decode stands in the editor's line as a lone
// surrogate, U+DC00 plus the byte (U+DC80 to U+DCFF for the bytes above ASCII), which no
// decoded character is. It goes back to the byte when the line is made narrow again.
constexpr wchar_t kByteMarkFirst = 0xDC00;
constexpr wchar_t kByteMarkLast = 0xDCFF;

inline bool isByteMark(wchar_t c) { return c >= kByteMarkFirst && c <= kByteMarkLast; }

// `begin` to `end` in the locale's encoding, each byte mark as its byte.
std::string narrow(const wchar_t* begin, const wchar_t* end);
std::string narrow(const std::wstring& text);

// Decodes the characters that `bytes` begins with into `out`, and leaves in `bytes` the
// start of a character not ended yet. A byte that cannot start or continue a character
// goes into `out` as its mark, and decoding goes on at the next byte, so that nothing
// behind it is lost. With `at_end`, a character not ended is marked byte by byte too.
void decode(std::string& bytes, std::wstring& out, bool at_end);

// What the line of `editline` holds, in the locale's encoding.
std::string lineText(EditLine* editline);

// Replaces what the line of `editline` holds by `text`, the cursor at its end.
void replaceLine(EditLine* editline, const std::wstring& text);

// `text` as the editor's line holds it, a byte the locale cannot decode as its mark.
std::wstring wide(const std::string& text);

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

// Ctrl-R (line_editor_search_posix.cpp). Bound to Ctrl-R: searches the history of the
// prompt, newest first, for what is typed next; pressed again, it finds the next older
// match. searchPrompt is the prompt meanwhile; keyWhileSearching takes each key typed
// meanwhile and returns the key for libedit.
unsigned char searchHistory(EditLine* editline, int key);
char* searchPrompt(EditLine* editline, LineEditor::State& state);
wchar_t keyWhileSearching(EditLine* editline, wchar_t key);

// Bracketed paste (line_editor_paste_posix.cpp): bound to the start of a paste, and to an
// end of paste mark with no paste open.
unsigned char takePaste(EditLine* editline, int key);
unsigned char ignoreKey(EditLine* editline, int key);

// The room limit (line_editor_room_posix.cpp). Notes how far the line stands past its
// room. When that changed, the prompt's mark is to be drawn anew, and the function says
// so; the bell rings when the line has just gone past.
bool notePastRoom(EditLine* editline, LineEditor::State& state);

// Job control (line_editor_job_control_posix.cpp). Answers the stops that woke the read,
// job control with them, through the dispatcher: Ctrl-Z gives the terminal back and stops
// the program; once it goes on in the foreground, the terminal is taken again and the
// prompt and the line are drawn anew, once, at the window's width, as they are sent. A
// resize draws them anew too.
ReadBreak answerStopsWhileEditing(EditLine* editline, LineEditor::State& state);

// Reading keys and lines (line_editor_libedit.cpp): the prompt, libedit's reader of the
// next character, and the keys bound to the redraw key, Ctrl-V and Ctrl-D.
char* promptOf(EditLine* editline);
int readCharacter(EditLine* editline, wchar_t* out);
unsigned char redraw(EditLine* editline, int key);
unsigned char quoteKey(EditLine* editline, int key);
unsigned char endOrDelete(EditLine* editline, int key);

// The setup (line_editor_setup_posix.cpp): the character type for the editor to work in
// (null where the program's own serves; `made` false where none can be made).
locale_t editorCtype(bool& made);

}  // namespace line_editor

#endif  // PGMENU_CONSOLE_LINE_EDITOR_POSIX_H_
