/*
 * Checks the whole value before copying, so a refusal writes nothing.
 */
#include "display/printable_ascii.h"

char* PrintableAscii::putLong(char* to, const char* text, std::size_t length) {
  if (!all(text, length)) return nullptr;
  std::memcpy(to, text, length);
  return to + length;
}
