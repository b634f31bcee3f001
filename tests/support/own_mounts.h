#ifndef PGMENU_TESTS_SUPPORT_OWN_MOUNTS_H_
#define PGMENU_TESTS_SUPPORT_OWN_MOUNTS_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

// A name server of the tests' own that never answers: a UDP socket on a loopback address
// of its own, port 53, that nothing reads.
class SilentNameServer {
 public:
  SilentNameServer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (int last = 2; last < 250 && !bound_; ++last) {
      address_ = "127.0.53." + std::to_string(last);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(53);
      inet_pton(AF_INET, address_.c_str(), &at.sin_addr);
      bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    }
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;
  ~SilentNameServer() { close(fd_); }
  bool bound() const { return bound_; }
  const std::string& address() const { return address_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::string address_;
};

// `command` run in a mount namespace of its own (unshare, as root), where the file of each
// pair's first path is seen at its second (/etc/resolv.conf, /etc/hosts).
inline std::vector<std::string> inOwnMounts(
    const std::vector<std::pair<std::string, std::string>>& binds,
    const std::vector<std::string>& command) {
  std::string script;
  std::vector<std::string> args;
  for (const auto& [from, to] : binds) {
    script += "mount --bind \"$1\" \"$2\" && shift 2 && ";
    args.push_back(from);
    args.push_back(to);
  }
  std::vector<std::string> argv = {"unshare", "--mount", "--", "sh", "-c", script + "exec \"$@\"",
                                   "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

#endif  // PGMENU_TESTS_SUPPORT_OWN_MOUNTS_H_
