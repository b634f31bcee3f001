// pgmenu when the network between it and the server fails. The program moves itself, its
// server and every pgmenu it starts into a network namespace of its own, with only a
// loopback interface, so that the packet filter rules it sets touch nothing outside.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/e2e_test.h"

namespace {

using std::string_literals::operator""s;

// Enters a new network namespace and brings its loopback interface up. Returns why that
// failed, or an empty text.
std::string enterOwnNetwork() {
  if (unshare(CLONE_NEWNET) != 0) {
    return "cannot create a network namespace: unshare(CLONE_NEWNET): "s + std::strerror(errno) +
           (geteuid() != 0 ? " (this test needs root)" : "");
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "socket: "s + std::strerror(errno);
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
  std::string failure;
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    failure = "SIOCGIFFLAGS lo: "s + std::strerror(errno);
  } else {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) failure = "lo up: "s + std::strerror(errno);
  }
  close(fd);
  return failure;
}

// Runs nft, the nftables tool, with `args`; a failure fails the test with nft's words.
::testing::AssertionResult nft(const std::vector<std::string>& args, const std::string& log) {
  std::vector<std::string> argv = {access("/usr/sbin/nft", X_OK) == 0 ? "/usr/sbin/nft" : "nft"};
  argv.insert(argv.end(), args.begin(), args.end());
  writeFile(log, "", false);
  const int status = runCommand(argv, log);
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "nft exited with " << status << (status == 127 ? " (is nftables installed?)" : "")
         << ": " << readFile(log);
}

class NetworkFault : public EndToEndTest {
 protected:
  const std::string rules = server.directory() + "/rules-" + app + ".nft";
  const std::string nft_log = server.directory() + "/nft-" + app + ".log";

  // The settings as a device would keep them: the server and a dead link's bounds in a
  // service file, the password in the environment.
  void useDeviceService() {
    const std::string file = server.directory() + "/services-" + app;
    writeFile(file,
              "[device]\n"
              "hostaddr=127.0.0.1\n"
              "port=" +
                  server.port() +
                  "\n"
                  "connect_timeout=5\n"
                  "keepalives_idle=2\n"
                  "keepalives_interval=1\n"
                  "keepalives_count=2\n"
                  "tcp_user_timeout=4000\n",
              false);
    env.erase("PGHOSTADDR");
    env.erase("PGPORT");
    env["PGSERVICEFILE"] = file;
    env["PGSERVICE"] = "device";
  }

  // Drops every packet to and from the server's port, as a link that went dead would.
  ::testing::AssertionResult cutTheLink() {
    writeFile(rules,
              "table inet pgmenu_fault {\n"
              "  chain input {\n"
              "    type filter hook input priority 0; policy accept;\n"
              "    tcp dport " +
                  server.port() +
                  " drop\n"
                  "    tcp sport " +
                  server.port() +
                  " drop\n"
                  "  }\n"
                  "}\n",
              false);
    return nft({"-f", rules}, nft_log);
  }
  ::testing::AssertionResult mendTheLink() {
    return nft({"delete", "table", "inet", "pgmenu_fault"}, nft_log);
  }
  void TearDown() override { mendTheLink(); }
};

TEST_F(NetworkFault, ADeadLinkEndsAListingAndTheNextConnectWorks) {
  useDeviceService();
  ChildProcess process(pgmenuCommand(), env, false);
  process.write("1\n");
  ASSERT_TRUE(waitForMenu(process, 2)) << process.output() << process.errors();
  // With this test not reading, pgmenu and then the server stop in the middle of the
  // transfer; the link goes dead there.
  const int total = 5000000;
  process.write("2\nSELECT i FROM generate_series(1, " + std::to_string(total) + ") i\n");
  ASSERT_TRUE(serverWaitsForPgmenu()) << "the server never waited for pgmenu";
  ASSERT_TRUE(cutTheLink());
  const auto cut = std::chrono::steady_clock::now();

  ASSERT_TRUE(waitForMenu(process, 3)) << process.errors();
  const auto took = std::chrono::steady_clock::now() - cut;
  // Keepalives of about four seconds end it; without them it would wait for hours.
  EXPECT_LT(took, std::chrono::seconds(20))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_TRUE(isACutListingOfNumbers(process.output(), total));
  const std::string failed = "FETCH ALL failed: ";
  const std::string& err = process.errors();
  EXPECT_EQ(err.rfind(failed, 0), 0u) << err;
  EXPECT_NE(err.find("timed out", failed.size()), std::string::npos) << err;
  EXPECT_EQ(err.back(), '\n') << err;

  ASSERT_TRUE(mendTheLink());
  const std::string before = process.output();
  const std::string lost = err;
  process.write("1\n2\nSELECT 'again' AS back\n7\n");
  EXPECT_EQ(process.finish(), 1);
  EXPECT_EQ(process.errors(), lost);
  EXPECT_EQ(process.output(), before + "\nConnection successful\n" + kMenu +
                                  "\nEnter the SELECT query: back           \n\nagain          \n" +
                                  kMenu);
}

TEST_F(NetworkFault, ADeadLinkEndsAConnectAtItsTimeOut) {
  env["PGCONNECT_TIMEOUT"] = "3";
  ASSERT_TRUE(cutTheLink());
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = run("1\n\n");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome, (Outcome{kMenu + "\nPress enter to exit.\n"s,
                              "Connection to database failed: timeout expired\n", 0}));
  // The time-out bounds the whole attempt; without it the connect waits for the system's
  // retries of the first packet, about two minutes.
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::seconds(10))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace

// Before the server starts: everything this program runs must share its network.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string failure = enterOwnNetwork();
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  addTestServerEnvironment();
  return RUN_ALL_TESTS();
}
