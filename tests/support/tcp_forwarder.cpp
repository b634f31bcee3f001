#include "support/tcp_forwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Copies what `from` has to `to`; false when `from` has ended or either side failed.
bool pass(int from, int to) {
  char chunk[16384];
  const ssize_t n = read(from, chunk, sizeof chunk);
  if (n <= 0) return n < 0 && errno == EINTR;
  for (ssize_t done = 0; done < n;) {
    const ssize_t written = write(to, chunk + done, static_cast<std::size_t>(n - done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += written;
  }
  return true;
}

// The forwarder's process: never returns. Each accepted connection is paired with one to
// the target; when either side ends, both are closed.
[[noreturn]] void forward(int listener, int target_port) {
  std::vector<int> peer_of(1024, -1);
  std::vector<int> open;
  for (;;) {
    std::vector<pollfd> fds(open.size() + 1);
    fds[0] = {listener, POLLIN, 0};
    std::transform(open.begin(), open.end(), fds.begin() + 1, [](int fd) {
      return pollfd{fd, POLLIN, 0};
    });
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      const int client = accept(listener, nullptr, nullptr);
      const int server = socket(AF_INET, SOCK_STREAM, 0);
      const sockaddr_in target = loopback(target_port);
      if (client >= 0 && server >= 0 && client < 1024 && server < 1024 &&
          connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        peer_of[static_cast<std::size_t>(client)] = server;
        peer_of[static_cast<std::size_t>(server)] = client;
        open.push_back(client);
        open.push_back(server);
      } else {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      const int peer = peer_of[static_cast<std::size_t>(fd)];
      if (peer < 0 || pass(fd, peer)) continue;
      for (const int end : {fd, peer}) {
        close(end);
        peer_of[static_cast<std::size_t>(end)] = -1;
        open.erase(std::find(open.begin(), open.end(), end));
      }
    }
  }
}

}  // namespace

TcpForwarder::TcpForwarder(const std::string& target_port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("forwarder socket: ") + std::strerror(errno));
  }
  port_ = std::to_string(ntohs(address.sin_port));
  const int target = std::stoi(target_port);
  pid_ = fork();
  if (pid_ < 0) {
    close(listener);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) forward(listener, target);
  close(listener);
}

TcpForwarder::~TcpForwarder() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void TcpForwarder::pause() const { kill(pid_, SIGSTOP); }

void TcpForwarder::resume() const { kill(pid_, SIGCONT); }
