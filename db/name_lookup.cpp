/*
 * Turns a host name into numeric address texts, either blocking or on a detached thread while the
 * caller waits. Thread and caller share one record: the thread fills it, sets `done` and calls
 * `wake`, and the caller reads the answer only once it has seen `done`. A caller that reaches its
 * deadline merely drops its share, and the thread still has a live record to write to.
 */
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

// `done` is set before the wake: a caller woken earlier could find it false and wait again, with
// no second wake to come.
void run(const std::shared_ptr<Lookup>& lookup) {
  resolveHostName(lookup->host, lookup->addresses, lookup->reason, lookup->port);
  lookup->done.store(true);
  lookup->wake();
}

}  // namespace

bool resolveHostName(const std::string& name, std::vector<std::string>& addresses,
                     std::string& reason, const std::string& port) {
  addresses.clear();
#ifdef _WIN32
  // Windows' sockets need starting before their first use, which may come before libpq's
  // first connect. Started once, for the whole run.
  static const bool sockets_started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!sockets_started) {
    reason = "could not translate host name \"" + name + "\" to address: cannot start sockets\n";
    return false;
  }
#endif
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo may list one address several times, once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status =
      getaddrinfo(name.c_str(), port.empty() ? nullptr : port.c_str(), &hints, &found);
  if (status != 0) {
    reason =
        "could not translate host name \"" + name + "\" to address: " + gai_strerror(status) + "\n";
    return false;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[NI_MAXHOST];
    // An address that cannot be written as text is skipped; the lookup fails only if none is left.
    if (getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text, nullptr,
                    0, NI_NUMERICHOST) == 0) {
      addresses.emplace_back(text);
    }
  }
  freeaddrinfo(found);
  if (addresses.empty()) {
    reason = "could not translate host name \"" + name + "\" to address\n";
    return false;
  }
  return true;
}

bool lookUpHost(const std::string& host, const std::string& port, void (*wake)(),
                const LookupWait& wait, std::chrono::steady_clock::time_point deadline,
                std::vector<std::string>& addresses, std::string& reason) {
  auto lookup = std::make_shared<Lookup>();
  lookup->host = host;
  lookup->port = port;
  lookup->wake = wake;
  runDetached([lookup] { run(lookup); });
  // A wait may end for another reason than the wake, so `done` decides. After a lookup run on this
  // thread it is already set, and `wait` is not called.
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
