// The line editor's room limit: how far a line stands past what the reader can store.
#include <cstdio>
#include <string>

#include "console/line_editor_posix.h"
#include "console/menu_number.h"

namespace line_editor {

namespace {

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

}  // namespace

// Notes how far the line stands past its room. When that changed, the prompt's mark is to
// be drawn anew, and the function says so; the bell rings when the line has just gone past.
bool notePastRoom(EditLine* editline, LineEditor::State& state) {
  const std::size_t past = bytesPastRoom(lineText(editline), state.room);
  if (past == state.past_room) return false;
  if (state.past_room == 0) std::fputs("\a", state.out);
  state.past_room = past;
  return true;
}

}  // namespace line_editor
