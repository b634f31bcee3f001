// Where the platform's console edits lines itself (the Windows console in its cooked mode,
// with its own history), pgmenu has no line editor of its own.
#include "console/line_editor.h"

bool lineEditingWanted(const Console&) { return false; }

std::unique_ptr<LineEditor> LineEditor::open(const Console&) { return nullptr; }

struct LineEditor::State {};

LineEditor::LineEditor(std::unique_ptr<State> state) : state_(std::move(state)) {}

LineEditor::~LineEditor() = default;

EditedLine LineEditor::read(const char*, std::string&) { return EditedLine::kEndOfInput; }

void LineEditor::remember(const std::string&) {}
