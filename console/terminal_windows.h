#ifndef PGMENU_CONSOLE_TERMINAL_WINDOWS_H_
#define PGMENU_CONSOLE_TERMINAL_WINDOWS_H_

// What the Windows terminal room decides beyond terminal.h, open to its tests.

// PostgreSQL's name for the encoding of the console code page `code_page`, or null when
// PostgreSQL has none for it (the DOS code pages 437 and 850, for example).
const char* clientEncodingOfCodePage(unsigned code_page);

#endif  // PGMENU_CONSOLE_TERMINAL_WINDOWS_H_
