#include "display/error_stream.h"

#include <cstring>
#include <string>

#include "console/terminal.h"
#include "display/shown_text.h"

namespace {

// `text` as the error stream shows it; `shown` holds the text when it is shown otherwise.
const char* onErrorStream(const Console& console, const char* text, std::string& shown) {
  if (!console.err_is_terminal) return text;
  // libpq follows the session's client encoding as the server reports it, a SET typed at
  // a prompt included; while no session is open it gives -1.
  const int session =
      console.session_encoding != nullptr ? console.session_encoding(console.session_context) : -1;
  const EncodingClass encoding = shownClassOf(session, console.terminal_encoding);
  if (!appendShownForm(shown, text, std::strlen(text), encoding, LineEnds::kKept)) return text;
  return shown.c_str();
}

}  // namespace

void writeFailure(const Console& console, const char* what, const char* reason) {
  flushOut(console);
  startLine(console, console.err);
  std::string shown;
  std::string text = std::string(what) + " failed: " + onErrorStream(console, reason, shown);
  // An empty reason stays without a line end: that is how a statement that succeeded with
  // rows at a command prompt is reported, where libpq has no error text to give.
  const std::size_t length = std::strlen(reason);
  if (length > 0 && reason[length - 1] != '\n') text += '\n';
  writeText(console.err, console.err_is_terminal, text);
  if (console.err_is_terminal) noteTerminalOutput(text.data(), text.size());
  flushErr(console);
}

void writeNotice(const Console& console, const char* message) {
  flushOut(console);
  startLine(console, console.err);
  std::string shown;
  const char* text = onErrorStream(console, message, shown);
  writeText(console.err, console.err_is_terminal, text);
  if (console.err_is_terminal) noteTerminalOutput(text, std::strlen(text));
  flushErr(console);
}
