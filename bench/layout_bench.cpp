// Lays out rows of text values as the listing does, for counting the instructions the
// layout costs at a terminal and through a pipe, with values of printable ASCII or with
// control bytes in them. scripts/bench-shown runs it under callgrind.
//   layout_bench ascii|control pipe|terminal rows
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/output_buffer.h"
#include "display/column_layout.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: layout_bench ascii|control pipe|terminal rows\n");
    return 2;
  }
  const bool control = std::strcmp(argv[1], "control") == 0;
  const bool terminal = std::strcmp(argv[2], "terminal") == 0;
  const long rows = std::strtol(argv[3], nullptr, 10);
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) return 1;
  {
    const ColumnLayout layout(pg_char_to_encoding("UTF8"), 15, terminal);
    OutputBuffer out(sink);
    // The values of the benchmark's query, but for the numbers, which need no look at
    // their bytes: an MD5 in hex, 'row ' || i, a timestamp. In the control workload the
    // second value of every row holds an escape sequence and a CR.
    const std::string hash = "c4ca4238a0b923820dcc509a6f75849b";
    const std::string stamp = "2026-12-23 13:45:12.123456+00";
    for (long i = 0; i < rows; ++i) {
      std::string row = control ? "row \x1b[1A\r" : "row ";
      row += std::to_string(i);
      layout.append(out, hash.data(), hash.size());
      layout.append(out, row.data(), row.size());
      layout.append(out, stamp.data(), stamp.size());
      out.appendChar('\n');
    }
  }
  std::fclose(sink);
  return 0;
}
