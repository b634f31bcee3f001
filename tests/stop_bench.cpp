// How long a stopped listing takes to give the menu back: pgmenu at a pseudo-terminal lists
// 500,000 rows, and Ctrl-C comes once its rows flow, over loopback and over a 1 MB/s link
// of the tests' own (support/tcp_forwarder.h). Prints, per link, the median and the worst
// of the runs from Ctrl-C to the menu, and whether the next listing worked. Asserts
// nothing; scripts/bench-stop builds and runs it.
//   stop_bench PGMENU_BINARY [runs (5)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/stop_texts.h"
#include "support/tcp_forwarder.h"
#include "support/terminal_process.h"
#include "support/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kMenuPrompt[] = "Please enter your selection (1 - 7):\t";
constexpr char kListing[] = "2 SELECT i, md5(i::text) FROM generate_series(1, 500000) i\n";

struct Run {
  double seconds = -1;  // From Ctrl-C to the menu; below 0 when it never came.
  bool next_works = false;
};

Run measure(const std::string& binary, const EnvMap& env) {
  Run run;
  TerminalProcess terminal({binary}, env);
  if (!terminal.waitForOutput(kMenuPrompt)) return run;
  terminal.type("1\n");
  if (!terminal.waitForOutput("Connection successful\n")) return run;
  std::size_t from = terminal.output().size();
  terminal.type(kListing);
  if (!terminal.waitForOutput("\n1000           ", from)) return run;
  from = terminal.output().size();
  const Clock::time_point pressed = Clock::now();
  terminal.type("\x03");
  if (!terminal.waitForOutput(kMenuPrompt, from)) return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
  from = terminal.output().size();
  terminal.type("2 SELECT 'after' AS a\n");
  run.next_works = terminal.waitForOutput("a              \n\nafter          \n", from);
  terminal.type("7\n");
  terminal.finish();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: stop_bench PGMENU_BINARY [runs]\n");
    return 2;
  }
  const std::string binary = argv[1];
  const long runs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 5;
  TestServer server;
  struct Link {
    const char* label;
    long bytes_per_second;  // 0: loopback, no forwarder.
  };
  for (const Link& link : {Link{"loopback", 0}, Link{"1 MB/s link", 1000L * 1000L}}) {
    std::vector<double> seconds;
    int next_works = 0;
    for (long i = 0; i < runs; ++i) {
      std::unique_ptr<TcpForwarder> forwarder;
      EnvMap env = server.clientEnvironment("stop_bench");
      env.erase("TERM");  // The terminal's own line mode: the menu's tab as it is.
      if (link.bytes_per_second > 0) {
        forwarder = std::make_unique<TcpForwarder>(
            server.port(), TcpForwarder::Options{0, "", link.bytes_per_second});
        env["PGPORT"] = forwarder->port();
      }
      const Run run = measure(binary, env);
      if (run.seconds >= 0) seconds.push_back(run.seconds);
      if (run.next_works) ++next_works;
    }
    std::sort(seconds.begin(), seconds.end());
    if (seconds.empty()) {
      std::printf("%s: the menu never came back in %ld runs\n", link.label, runs);
      continue;
    }
    std::printf(
        "%s: Ctrl-C to the menu: median %.3f s, worst %.3f s (%zu of %ld runs); "
        "the next listing worked in %d\n",
        link.label, seconds[seconds.size() / 2], seconds.back(), seconds.size(), runs, next_works);
  }
  return 0;
}
