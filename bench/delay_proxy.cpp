// A TCP proxy that delays everything by the same time in each direction, as a network
// link with that one-way latency would: scripts/bench puts it between the clients and the
// server to see how many round trips a listing costs.
//   delay_proxy TARGET_PORT DELAY_MS
// Listens on 127.0.0.1 on a free port, which it prints on a line of its own, and passes
// each connection on to TARGET_PORT there. Each piece read is written to the other side
// DELAY_MS after it was read, in order. A side that goes (closed, reset) ends its
// connection only: writes to it fail, and do not end the proxy. Runs until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

struct Piece {
  Clock::time_point due;
  // cppcheck-suppress unusedStructMember
  std::string bytes;
};

// One direction of a connection: what was read from `from`, on its way to `to`.
struct Direction {
  // cppcheck-suppress unusedStructMember
  int to;
  std::deque<Piece> pieces;
  bool ended = false;  // `from` has ended: `to` is shut down once the pieces are out.
};

bool writeAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: delay_proxy TARGET_PORT DELAY_MS\n");
    return 2;
  }
  char* port_end = nullptr;
  char* delay_end = nullptr;
  const long target_port = std::strtol(argv[1], &port_end, 10);
  const long delay_ms = std::strtol(argv[2], &delay_end, 10);
  if (*port_end != '\0' || *delay_end != '\0' || target_port <= 0 || target_port > 65535 ||
      delay_ms < 0) {
    std::fprintf(stderr, "delay_proxy: a port and a delay in ms, please\n");
    return 2;
  }
  // A write to a client that has gone fails with EPIPE instead of ending the proxy.
  std::signal(SIGPIPE, SIG_IGN);
  const auto delay = std::chrono::milliseconds(delay_ms);
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("delay_proxy");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  std::map<int, Direction> from;  // By the descriptor read.
  for (;;) {
    // Out with what is due; the next due piece sets the time-out.
    int timeout = -1;
    std::vector<int> finished;
    for (auto& [fd, direction] : from) {
      while (!direction.pieces.empty() && direction.pieces.front().due <= Clock::now()) {
        if (!writeAll(direction.to, direction.pieces.front().bytes)) {
          // The other side has gone: what it was sent is dropped, and this side is read
          // no more, so that the connection is closed.
          direction.pieces.clear();
          direction.ended = true;
          break;
        }
        direction.pieces.pop_front();
      }
      if (!direction.pieces.empty()) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                              direction.pieces.front().due - Clock::now())
                              .count();
        const int ms = static_cast<int>(wait) + 1;
        if (timeout < 0 || ms < timeout) timeout = ms;
      } else if (direction.ended) {
        finished.push_back(fd);
      }
    }
    for (const int fd : finished) {
      const int to = from[fd].to;
      shutdown(to, SHUT_WR);
      from.erase(fd);
      if (from.count(to) == 0) {  // Both ways are over.
        close(fd);
        close(to);
      }
    }

    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (const auto& [fd, direction] : from) {
      if (!direction.ended) fds.push_back({fd, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), timeout) < 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      const int client = accept(listener, nullptr, nullptr);
      const int server = socket(AF_INET, SOCK_STREAM, 0);
      const sockaddr_in target = loopback(static_cast<int>(target_port));
      if (client >= 0 && server >= 0 &&
          connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        from[client] = Direction{server, {}};
        from[server] = Direction{client, {}};
      } else {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      char chunk[65536];
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      Direction& direction = from[fds[i].fd];
      if (n <= 0) {
        direction.ended = true;
        continue;
      }
      direction.pieces.push_back(
          {Clock::now() + delay, std::string(chunk, static_cast<std::size_t>(n))});
    }
  }
}
