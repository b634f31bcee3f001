// The Windows console edits lines itself (in its cooked mode, with its own history), so
// pgmenu has no line editor of its own there.
#include "console/line_editor.h"

bool lineEditingWanted(const Console& /*console*/) { return false; }

std::unique_ptr<LineEditor> LineEditor::open(const Console& /*console*/) { return nullptr; }

struct LineEditor::State {};

LineEditor::LineEditor(std::unique_ptr<State> state) : state_(std::move(state)) {}

LineEditor::~LineEditor() = default;

EditedLine LineEditor::read(const char* /*prompt*/, std::string& /*line*/, LineKind /*kind*/,
                            const char* /*history*/, const LineRoom& /*room*/) {
  return EditedLine::kEndOfInput;
}

void LineEditor::remember(const std::string& /*text*/, const char* /*history*/) {}

int LineEditor::unreadableByte() const { return -1; }

const char* LineEditor::encodingName() const { return ""; }
