#include "db/name_lookup.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <atomic>
#include <memory>
#include <utility>

#include "db/detached_thread.h"

namespace {

// What the lookup's thread and its caller share; whoever lets go last frees it.
struct Lookup {
  std::string host;
  std::string port;
  void (*wake)() = nullptr;
  std::atomic<bool> done{false};
  // Written before `done` is set.
  std::vector<std::string> addresses;
  std::string reason;
};

void run(const std::shared_ptr<Lookup>& lookup) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int failed = getaddrinfo(
      lookup->host.c_str(), lookup->port.empty() ? nullptr : lookup->port.c_str(), &hints, &found);
  if (failed != 0) {
    lookup->reason = "could not translate host name \"" + lookup->host +
                     "\" to address: " + gai_strerror(failed) + "\n";
  } else {
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
      char text[NI_MAXHOST];
      if (getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text, nullptr,
                      0, NI_NUMERICHOST) == 0) {
        lookup->addresses.emplace_back(text);
      }
    }
    freeaddrinfo(found);
    if (lookup->addresses.empty()) {
      lookup->reason = "could not translate host name \"" + lookup->host + "\" to address\n";
    }
  }
  lookup->done.store(true);
  lookup->wake();
}

}  // namespace

bool lookUpHost(const std::string& host, const std::string& port, void (*wake)(),
                const LookupWait& wait, std::chrono::steady_clock::time_point deadline,
                std::vector<std::string>& addresses, std::string& reason) {
#ifdef _WIN32
  // libpq starts Winsock on its first connect, which comes after this.
  static const bool winsock_started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  static_cast<void>(winsock_started);
#endif
  auto lookup = std::make_shared<Lookup>();
  lookup->host = host;
  lookup->port = port;
  lookup->wake = wake;
  runDetached([lookup] { run(lookup); });
  while (!lookup->done.load()) {
    if (!wait(deadline)) {
      reason = "timeout expired\n";
      return false;
    }
  }
  addresses = lookup->addresses;
  reason = lookup->reason;
  return !addresses.empty();
}
