#include "console/console.h"

void writeOut(const Console& console, const char* text) { std::fputs(text, console.out); }
