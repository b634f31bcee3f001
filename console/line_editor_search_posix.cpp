// The line editor's own history search (Ctrl-R): what is searched for stands in the line,
// the match in the prompt.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "console/line_editor_posix.h"

namespace line_editor {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

// The prompt while the history is searched: the match of what is searched for, or that
// there is none.
char* searchPrompt(EditLine* editline, LineEditor::State& state) {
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

}  // namespace line_editor
