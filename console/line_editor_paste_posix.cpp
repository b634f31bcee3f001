// The line editor's bracketed paste: a paste of one line goes into the line as text, one
// of several lines ends the line for the reader to refuse whole.
#include <algorithm>
#include <cwchar>
#include <string>

#include "console/line_editor_posix.h"

namespace line_editor {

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

// Bound to an end of paste mark with no paste open: it is dropped.
unsigned char ignoreKey(EditLine* /*editline*/, int /*key*/) { return CC_NORM; }

}  // namespace line_editor
