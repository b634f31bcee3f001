// The Windows terminal room's table of console code pages, run under Windows (or Wine) by
// itself: the unit test framework is not built for Windows here.
#include "console/terminal_windows.h"

#include <cstdio>
#include <cstring>

int main() {
  const struct {
    unsigned code_page;
    const char* encoding;  // Null: PostgreSQL has no encoding for it.
  } cases[] = {
      {65001, "UTF8"},   {1250, "WIN1250"}, {1251, "WIN1251"}, {1252, "WIN1252"}, {1253, "WIN1253"},
      {1254, "WIN1254"}, {1255, "WIN1255"}, {1256, "WIN1256"}, {1257, "WIN1257"}, {1258, "WIN1258"},
      {866, "WIN866"},   {874, "WIN874"},   {932, "SJIS"},     {936, "GBK"},      {949, "UHC"},
      {950, "BIG5"},     {437, nullptr},    {850, nullptr},    {1249, nullptr},   {1259, nullptr},
      {65000, nullptr},  {0, nullptr},
  };
  int failures = 0;
  for (const auto& c : cases) {
    const char* got = clientEncodingOfCodePage(c.code_page);
    const bool same = got == nullptr || c.encoding == nullptr ? got == c.encoding
                                                              : std::strcmp(got, c.encoding) == 0;
    if (!same) {
      std::printf("code page %u: got %s, expected %s\n", c.code_page, got ? got : "none",
                  c.encoding ? c.encoding : "none");
      ++failures;
    }
  }
  std::printf("%s: %d of %zu code pages wrong\n", failures == 0 ? "ok" : "FAILED", failures,
              sizeof cases / sizeof cases[0]);
  return failures == 0 ? 0 : 1;
}
