#include "console/console_input.h"

#include <csignal>
#include <string>

#include "console/line_editor.h"
#include "console/menu_number.h"
#include "console/stop_dispatch.h"
#include "console/stop_signals.h"
#include "console/terminal.h"

namespace {

constexpr int kEscape = 0x1b;

// True while the menu's line that readSelection read last has been settled (nothing but
// line ends came behind it within the settle time) and its rest may still be read by the
// statement reader that follows: that reader then does not wait for the settle again.
bool menu_line_settled = false;

// Where a reader takes its bytes from: the input stream as it is, or at a terminal with a
// line editor, the lines the person edits, one after the other, as one stream. Either way
// what one read leaves unread is what the next one takes.
class Input {
 public:
  // Shows `prompt`. The editor shows it itself when it reads the next line; a line typed
  // ahead that still holds text (a statement behind the menu's number) is read without
  // asking for another, so then the prompt is printed here.
  Input(const Console& console, const char* prompt, LineKind kind, const LineRoom& room)
      : in_(console.in),
        in_is_terminal_(console.in_is_terminal),
        editor_(console.editor),
        prompt_(prompt),
        kind_(kind),
        history_(prompt),
        room_(room) {
    if (editor_ != nullptr && !pendingHoldsText()) editor_->pending = {};
    if (editor_ == nullptr || !editor_->pending.text.empty()) {
      writeOut(console, prompt);
      prompt_ = "";
    }
    flushOut(console);
  }

  int get() {
    if (editor_ == nullptr) return getFromStream();
    LineEditor::Pending& pending = editor_->pending;
    if (pending.next == pending.text.size() && !readLine()) return EOF;
    return static_cast<unsigned char>(pending.text[pending.next++]);
  }

  void unget(int c) {
    if (c == EOF) return;
    if (editor_ == nullptr) {
      std::ungetc(c, in_);
    } else {
      --editor_->pending.next;
    }
  }

  bool edited() const { return editor_ != nullptr; }
  bool interrupted() const { return interrupted_; }
  // True once a read asked the terminal for input: a line not typed ahead.
  bool askedTerminal() const { return asked_terminal_; }
  // The first byte of the editor's current line that the locale cannot decode, or -1.
  int unreadableByte() const { return editor_ != nullptr ? editor_->pending.unreadable_byte : -1; }
  // True when the current line came with a paste of several lines.
  bool inPasteOfLines() const { return editor_ != nullptr && editor_->pending.paste_of_lines; }
  // Forgets the rest of the line the editor read.
  void dropPending() {
    if (editor_ != nullptr) editor_->pending = {};
  }
  // The current line of the editor from `from` up to its line end.
  std::string editedLineFrom(std::size_t from) const {
    const std::string& text = editor_->pending.text;
    return text.substr(from, text.find('\n', from) - from);
  }
  std::size_t position() const { return editor_ != nullptr ? editor_->pending.next : 0; }
  // Adds the line the editor read for this reader, as it was typed, to the history of its
  // prompt. A line typed ahead (read for an earlier reader) is there already.
  void rememberLine() const {
    if (!read_a_line_) return;
    const std::string& text = editor_->pending.text;
    if (text.find('\0') == std::string::npos) {
      editor_->remember(text.substr(0, text.size() - 1), history_);
    }
  }
  // Adds the editor's current line from `from` to the history of this reader's prompt.
  void rememberFrom(std::size_t from) const { editor_->remember(editedLineFrom(from), history_); }

 private:
  bool pendingHoldsText() const {
    const LineEditor::Pending& pending = editor_->pending;
    for (std::size_t i = pending.next; i < pending.text.size(); ++i) {
      if (!isCSpace(static_cast<unsigned char>(pending.text[i]))) return true;
    }
    return false;
  }

  // Reads the next line from the editor; false at end of input or on Ctrl-C. Only the
  // first line of a read shows the prompt: after an empty line the cursor already stands
  // where the prompt left it in a line of its own.
  bool readLine() {
    std::string line;
    asked_terminal_ = true;
    const EditedLine read = editor_->read(prompt_, line, kind_, history_, room_);
    prompt_ = "";
    if (read == EditedLine::kInterrupted) interrupted_ = true;
    if (read != EditedLine::kLine && read != EditedLine::kPasteOfLines) return false;
    editor_->pending = {line + '\n', 0, read == EditedLine::kPasteOfLines,
                        editor_->unreadableByte()};
    read_a_line_ = true;
    return true;
  }

  // The read waits through the one wait. A stop request that breaks it gives EOF, as the
  // end of input would; at a terminal the stream is then made readable again and whatever
  // was typed ahead goes with the line.
  int getFromStream() {
    // A line the terminal gives now was typed behind the prompt, and its echo ends there.
    const bool from_terminal = in_is_terminal_ && !streamHoldsInput(in_);
    if (from_terminal) asked_terminal_ = true;
    const StopPhase phase = kind_ == LineKind::kMenu ? StopPhase::kMenu : StopPhase::kPrompt;
    ReadBreak why = waitForInput(in_, in_is_terminal_, phase);
    if (why == ReadBreak::kNone) {
      const int c = getInputByte(in_, in_is_terminal_);
      if (c != EOF && from_terminal && terminalEchoesLineEnds(in_)) noteLineStart(true);
      if (c != EOF || !in_is_terminal_) return c;
      why = breakOfEmptyRead(in_is_terminal_, phase);
      if (why == ReadBreak::kNone) return c;
    }
    interrupted_ = true;
    if (in_is_terminal_) {
      std::clearerr(in_);
      discardTypeAhead(in_);
    }
    return EOF;
  }

  std::FILE* in_;
  bool in_is_terminal_;
  LineEditor* editor_;
  const char* prompt_;
  LineKind kind_;
  const char* history_;
  LineRoom room_;
  bool interrupted_ = false;
  bool read_a_line_ = false;
  bool asked_terminal_ = false;
};

// Returns the first character that is not white space, or EOF.
int skipSpace(Input& input) {
  int c = input.get();
  while (c != EOF && isCSpace(c)) c = input.get();
  return c;
}

// Reads up to and including the next line end, starting with `c`.
void discardLine(Input& input, int c) {
  while (c != EOF && c != '\n') c = input.get();
}

// How the line just read ends at a terminal.
enum class LineEnd {
  kAlone,        // Nothing but line ends followed it: it stands for itself.
  kPartOfPaste,  // It came with a paste holding line ends, or more than line ends followed
                 // it within the settle time.
  kInterrupted,  // A stop request came in the settle time.
};

// Settles the line just read (always kAlone through a pipe, and for the rest of a menu line
// settled already). Unless it stands alone, its rest and everything typed ahead are
// discarded.
LineEnd settleLine(const Console& console, Input& input, bool settled_already = false) {
  if (!console.in_is_terminal) return LineEnd::kAlone;
  if (settled_already && !input.askedTerminal() && !input.inPasteOfLines()) return LineEnd::kAlone;
  const Settled settled = input.inPasteOfLines() ? Settled::kMoreInput : settleInput(console.in);
  if (settled == Settled::kQuiet) return LineEnd::kAlone;
  input.dropPending();
  discardTypeAhead(console.in);
  return settled == Settled::kInterrupted ? LineEnd::kInterrupted : LineEnd::kPartOfPaste;
}

// The end of a menu line that was read whole or in part.
Selection endOfMenuLine(const Console& console, Input& input, Selection selection) {
  switch (settleLine(console, input)) {
    case LineEnd::kPartOfPaste:
      return {SelectionStatus::kSpansLines, 0};
    case LineEnd::kInterrupted:
      return {SelectionStatus::kInterrupted, 0};
    case LineEnd::kAlone:
      break;
  }
  if (input.edited()) input.rememberLine();
  menu_line_settled = selection.status == SelectionStatus::kNumber;
  return selection;
}

}  // namespace

Selection readSelection(const Console& console, const char* prompt,
                        std::size_t (*room_behind)(int number)) {
  LineRoom room;
  room.behind_number = room_behind;
  menu_line_settled = false;
  Input input(console, prompt, LineKind::kMenu, room);
  int c = skipSpace(input);
  if (c == EOF) {
    return {input.interrupted() ? SelectionStatus::kInterrupted : SelectionStatus::kEndOfInput, 0};
  }
  // The editor keeps a byte it cannot decode; the line does not run.
  if (input.unreadableByte() >= 0) {
    const int byte = input.unreadableByte();
    discardLine(input, c);
    return endOfMenuLine(console, input, {SelectionStatus::kUndecodable, byte});
  }
  // A line mode that does not edit takes an editing key's escape sequence as text.
  if (console.in_is_terminal && !input.edited() &&
      (c == kEscape || bufferedLineHolds(console.in, kEscape))) {
    discardLine(input, c);
    const Selection ended = endOfMenuLine(console, input, {SelectionStatus::kHoldsEscape, 0});
    return ended.status == SelectionStatus::kNumber ? Selection{SelectionStatus::kHoldsEscape, 0}
                                                    : ended;
  }

  MenuNumber number;
  while (number.take(c)) c = input.get();
  if (!number.hasDigits()) {
    discardLine(input, c);
    return endOfMenuLine(console, input, {SelectionStatus::kNoNumber, 0});
  }
  input.unget(c);
  return endOfMenuLine(console, input, {SelectionStatus::kNumber, number.value()});
}

StatementRead readStatementLine(const Console& console, StatementBuffer& buffer, std::size_t offset,
                                const char* prompt, int* unreadable) {
  const std::size_t capacity = kStatementBufferSize - 1 - offset;
  const bool settled_already = menu_line_settled;
  menu_line_settled = false;
  LineRoom room;
  room.bytes = capacity;
  Input input(console, prompt, LineKind::kStatement, room);
  char* text = buffer.data + offset;
  *text = '\0';

  int c = skipSpace(input);
  if (c == EOF) {
    if (input.interrupted()) return StatementRead::kInterrupted;
    // At a terminal, end of input (Ctrl-D) means "not this statement": the stream is made
    // readable again so that the menu waits for the next selection.
    if (console.in_is_terminal) std::clearerr(console.in);
    return StatementRead::kEndOfInput;
  }
  const std::size_t start = input.position() - 1;

  std::size_t length = 0;
  bool too_long = false;
  bool has_nul = false;
  bool has_escape = false;
  const bool escape_refused = console.in_is_terminal && !input.edited();
  for (; c != EOF && c != '\n'; c = input.get()) {
    if (c == kEscape && escape_refused) has_escape = true;
    if (c == '\0') {
      has_nul = true;
    } else if (length < capacity) {
      text[length++] = static_cast<char>(c);
    } else {
      too_long = true;
    }
  }

  if (input.interrupted()) {
    *text = '\0';
    return StatementRead::kInterrupted;
  }
  // A line of a paste of several lines, sent alone, would be a cut statement. A line
  // followed within the settle time by more than line ends is such a line. A stop request
  // in the settle time drops the line: nothing is sent.
  const LineEnd end = settleLine(console, input, settled_already);
  if (end == LineEnd::kInterrupted) {
    *text = '\0';
    return StatementRead::kInterrupted;
  }
  if (end == LineEnd::kPartOfPaste) {
    *text = '\0';
    return StatementRead::kSpansLines;
  }
  if (has_nul) {
    *text = '\0';
    return StatementRead::kContainsNul;
  }
  if (has_escape) {
    *text = '\0';
    return StatementRead::kHoldsEscape;
  }
  // A line too long to store (a paste) is kept in the history all the same, so that it
  // can be brought back and shortened.
  if (input.edited()) input.rememberFrom(start);
  if (input.unreadableByte() >= 0) {
    if (unreadable != nullptr) *unreadable = input.unreadableByte();
    *text = '\0';
    return StatementRead::kUndecodable;
  }
  if (too_long) {
    *text = '\0';
    return StatementRead::kTooLong;
  }
  text[length] = '\0';
  input.unget(c);
  return StatementRead::kStored;
}

namespace {

// Reads one character for waitForEnter. A stop ends the program by its signal (the stop
// table's kLastEnter): there is nothing left to do but end.
int getOrEnd(const Console& console) {
  switch (waitForInput(console.in, console.in_is_terminal, StopPhase::kLastEnter)) {
    case ReadBreak::kNone:
      return getInputByte(console.in, console.in_is_terminal);
    case ReadBreak::kInterrupted:
      endByStopSignal(SIGINT);
    case ReadBreak::kEnd:
      break;
  }
  endByStopSignal(endSignal());
}

}  // namespace

void waitForEnter(const Console& console, const char* prompt) {
  std::FILE* in = console.in;
  const auto show = [&console, prompt] {
    writeOut(console, prompt);
    flushOut(console);
  };
  if (console.editor != nullptr) {
    // The rest of the editor's line goes, then what the terminal holds; the wait is for a
    // fresh Enter in the terminal's own line mode.
    console.editor->pending = {};
    discardTypeAhead(in);
    show();
    getOrEnd(console);
    return;
  }
  int c = getOrEnd(console);
  while (c != EOF && c != '\n') c = getOrEnd(console);
  if (c == EOF || std::feof(in) || std::ferror(in)) {
    show();
    return;
  }

  // On a terminal, also drop whatever was typed ahead, so the wait is a real one. That is
  // done before the prompt is shown: an Enter pressed once it shows is never dropped.
  if (console.in_is_terminal) discardTypeAhead(in);
  show();
  getOrEnd(console);
}
