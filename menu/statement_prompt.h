#ifndef PGMENU_MENU_STATEMENT_PROMPT_H_
#define PGMENU_MENU_STATEMENT_PROMPT_H_

#include <cstddef>
#include <string>

#include "console/console.h"
#include "console/console_input.h"

// Why a line typed at a terminal without the editor was refused for an escape character.
constexpr char kLineHoldsEscape[] =
    "the line holds an escape character, from a key this terminal cannot edit with; nothing "
    "was sent\n";

// Why a line read with the editor was refused for `byte`, which the locale's encoding
// cannot decode, with a line end.
std::string unreadableByteReason(const Console& console, int byte);

// Why a line read at a statement prompt was not stored, in words: "<noun> longer than N
// bytes" with N the room behind `offset`, and so on, with a line end. Empty for kStored,
// kEndOfInput and kInterrupted, which are no refusals, and for kUndecodable, whose
// reason names the byte (unreadableByteReason).
std::string refusalReason(StatementRead read, const char* noun, std::size_t offset);

// Prints `prompt` and reads a statement into `buffer` at `offset`. Returns true when it
// was stored. A refused line is reported as "<failure> failed: <reason>", with `noun`
// ("query", "statement") naming what was typed; end of input and Ctrl-C return false
// quietly.
bool promptForStatement(const Console& console, const char* prompt, StatementBuffer& buffer,
                        std::size_t offset, const char* failure, const char* noun);

#endif  // PGMENU_MENU_STATEMENT_PROMPT_H_
