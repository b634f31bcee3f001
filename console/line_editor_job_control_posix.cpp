// The line editor under job control: Ctrl-Z, fg and a resize while a line is edited.
#include <unistd.h>

#include <cstdio>

#include "console/line_editor_posix.h"
#include "console/stop_signals.h"
#include "console/terminal.h"

namespace line_editor {

namespace {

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

}  // namespace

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

}  // namespace line_editor
