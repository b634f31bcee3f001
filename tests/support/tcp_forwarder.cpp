/*
 * Relays TCP connections on the loopback address from a forked child, so that a test can delay,
 * slow, record or alter the traffic. The constructor opens the listener, learns its port and
 * forks; the child stays in forward(), while the parent keeps the pid and port and acts on the
 * child by signals. forward() runs one poll loop over the listener and both ends of each pair,
 * with its state in Forwarding. Data or clients waiting for their time shorten the poll time-out,
 * so the loop wakes when they are due.
 */
#include "support/tcp_forwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

using Clock = std::chrono::steady_clock;

// What the target sent, held until `due`.
struct Held {
  Clock::time_point due;
  // cppcheck-suppress unusedStructMember
  std::string bytes;
};

bool writeAll(int fd, const char* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t written = write(fd, data + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// How one forwarder process passes data on.
struct Forwarding {
  int target_port = 0;
  Clock::duration hold{};
  int record = -1;  // None.
  // Both tables are indexed by descriptor; pair() refuses descriptors of 1024 and up, which keeps
  // the indexing in range. -1 means no peer.
  std::vector<int> peer_of = std::vector<int>(1024, -1);
  std::vector<bool> is_target = std::vector<bool>(1024, false);
  std::map<int, std::deque<Held>> held;  // By the client they go to.
  long bytes_per_second = 0;
  std::map<int, Clock::time_point> next_read;  // By target, when rate limited.
  TcpForwarder::Answer answer = TcpForwarder::Answer::kAsSent;
  std::map<int, std::string> partial;  // By target: a message not yet whole.
  std::map<int, bool> answer_changed;  // By target.

  // The target's bytes as the client gets them: whole messages, the first RowDescription
  // changed as `answer` says.
  std::string change(int from, const char* data, std::size_t size) {
    std::string& in = partial[from];
    in.append(data, size);
    std::string out;
    std::size_t at = 0;
    // A message is a type byte and a four-byte length that counts itself but not the type: a
    // ReadyForQuery has length 5 and takes 6 bytes. A message cut off by the end of a read stays
    // in `partial` until the rest comes.
    while (in.size() - at >= 5) {
      std::uint32_t length = 0;
      std::memcpy(&length, in.data() + at + 1, 4);
      length = ntohl(length);
      if (in.size() - at < 1 + length) break;
      const char type = in[at];
      if (type == 'T' && !answer_changed[from]) {
        answer_changed[from] = true;
        // The size is passed because the text holds zero bytes. Length 9 is 4 for itself, 1 for
        // the format, 2 for the column count and 2 for the one column's format.
        if (answer == TcpForwarder::Answer::kCopyForRows) {
          // Text format, one column of text.
          out.append("H\0\0\0\x09\0\0\x01\0\0", 10);
          at += 1 + length;
          continue;
        }
        // The RowDescription itself is still copied below, after this.
        out.append("Z\0\0\0\x05I", 6);
      }
      out.append(in, at, 1 + length);
      at += 1 + length;
    }
    in.erase(0, at);
    return out;
  }

  Clock::duration later_connect{};
  int accepted = 0;
  // Clients accepted and not passed on yet, with when they are.
  std::deque<std::pair<Clock::time_point, int>> waiting;

  // Pairs `client` with a new connection to the target; false when that fails.
  bool pair(int client, std::vector<int>& open) {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in target = loopback(target_port);
    if (client < 0 || server < 0 || client >= 1024 || server >= 1024 ||
        connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      if (client >= 0) close(client);
      if (server >= 0) close(server);
      return false;
    }
    peer_of[static_cast<std::size_t>(client)] = server;
    peer_of[static_cast<std::size_t>(server)] = client;
    is_target[static_cast<std::size_t>(server)] = true;
    open.push_back(client);
    open.push_back(server);
    return true;
  }

  // Passes on the clients whose delay is over; returns the poll time-out until the next,
  // or `timeout` when that is sooner.
  int passWaiting(std::vector<int>& open, int timeout) {
    // The delay is the same for all clients, so the front one is due first.
    while (!waiting.empty() && waiting.front().first <= Clock::now()) {
      pair(waiting.front().second, open);
      waiting.pop_front();
    }
    if (waiting.empty()) return timeout;
    // The cast rounds down, so 1 is added: with 2.7 ms left poll waits 3, not 2, and does not wake
    // too early.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(waiting.front().first - Clock::now())
            .count() +
        1;
    return timeout < 0 || ms < timeout ? static_cast<int>(ms) : timeout;
  }

  // Copies what `from` has towards its peer; false when `from` has ended or a side failed.
  bool pass(int from) {
    const int to = peer_of[static_cast<std::size_t>(from)];
    const bool from_target = is_target[static_cast<std::size_t>(from)];
    char chunk[16384];
    std::size_t most = sizeof chunk;
    // A hundredth of a second's worth at a time.
    if (from_target && bytes_per_second > 0) {
      // At 50000 bytes a second this is 501; the added 1 keeps the size above zero for rates below
      // 100.
      most = std::min<std::size_t>(most, static_cast<std::size_t>(bytes_per_second / 100) + 1);
    }
    const ssize_t n = read(from, chunk, most);
    if (n <= 0) return n < 0 && errno == EINTR;
    const auto size = static_cast<std::size_t>(n);
    if (from_target && bytes_per_second > 0) {
      // 501 bytes at 50000 a second put the next read 10020 microseconds off.
      next_read[from] = Clock::now() + std::chrono::microseconds(static_cast<long long>(size) *
                                                                 1000000 / bytes_per_second);
    }
    // This returns before the hold is looked at, so with an answer to put in nothing is held. An
    // unfinished message gives an empty string, which writes nothing and keeps the pair open.
    if (from_target && answer != TcpForwarder::Answer::kAsSent) {
      const std::string changed = change(from, chunk, size);
      return writeAll(to, changed.data(), changed.size());
    }
    if (from_target && hold > Clock::duration::zero()) {
      held[to].push_back({Clock::now() + hold, std::string(chunk, size)});
      return true;
    }
    if (record >= 0 && !from_target) {
      writeAll(record, chunk, size);
    }
    return writeAll(to, chunk, size);
  }

  // Whether `fd` may be read now; otherwise `timeout` is shortened to when it may.
  bool mayRead(int fd, int& timeout) const {
    const auto found = next_read.find(fd);
    if (found == next_read.end()) return true;
    const auto now = Clock::now();
    if (found->second <= now) return true;
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(found->second - now).count() + 1);
    if (timeout < 0 || ms < timeout) timeout = ms;
    return false;
  }

  // Passes on what has been held long enough; returns the poll time-out until the next.
  int passHeld() {
    int timeout = -1;
    for (auto& [client, queue] : held) {
      while (!queue.empty() && queue.front().due <= Clock::now()) {
        // The mark is written before the bytes go out, so what the client sends in reply stands
        // after it.
        if (record >= 0)
          writeAll(record, TcpForwarder::kAnswerPassed, sizeof TcpForwarder::kAnswerPassed - 1);
        writeAll(client, queue.front().bytes.data(), queue.front().bytes.size());
        queue.pop_front();
      }
      if (queue.empty()) continue;
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().due - Clock::now())
              .count() +
          1;
      const int ms = static_cast<int>(wait);
      if (timeout < 0 || ms < timeout) timeout = ms;
    }
    return timeout;
  }

  void closePair(int fd, std::vector<int>& open) {
    const int peer = peer_of[static_cast<std::size_t>(fd)];
    for (const int end : {fd, peer}) {
      // The system gives closed descriptor numbers out again, so the state under this number is
      // cleared, held bytes included; a later connection would otherwise inherit it.
      close(end);
      held.erase(end);
      next_read.erase(end);
      partial.erase(end);
      answer_changed.erase(end);
      peer_of[static_cast<std::size_t>(end)] = -1;
      is_target[static_cast<std::size_t>(end)] = false;
      open.erase(std::find(open.begin(), open.end(), end));
    }
  }
};

// The forwarder's process: never returns. Each accepted connection is paired with one to
// the target; when either side ends, both are closed.
[[noreturn]] void forward(int listener, Forwarding forwarding) {
  std::vector<int> open;
  // Writing to a closed connection then fails with EPIPE, which pass() reports, instead of killing
  // the process.
  signal(SIGPIPE, SIG_IGN);
  for (;;) {
    int timeout = forwarding.passWaiting(open, forwarding.passHeld());
    std::vector<pollfd> fds(open.size() + 1);
    fds[0] = {listener, POLLIN, 0};
    // mayRead() shortens `timeout` while the array is built, so this must come before poll. An end
    // that has to wait asks for no events, and its data stays in the socket, which slows the
    // sender.
    std::transform(open.begin(), open.end(), fds.begin() + 1, [&](int fd) {
      return pollfd{fd, static_cast<short>(forwarding.mayRead(fd, timeout) ? POLLIN : 0), 0};
    });
    if (poll(fds.data(), fds.size(), timeout) < 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      const int client = accept(listener, nullptr, nullptr);
      if (forwarding.accepted++ > 0 && forwarding.later_connect > Clock::duration::zero()) {
        forwarding.waiting.emplace_back(Clock::now() + forwarding.later_connect, client);
      } else {
        forwarding.pair(client, open);
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      // `fds` was filled before the loop: closing a pair leaves the other end's entry in it, now
      // with peer -1, to be skipped. Nothing is opened inside the loop, so the number cannot
      // belong to a new connection yet.
      if (forwarding.peer_of[static_cast<std::size_t>(fd)] < 0 || forwarding.pass(fd)) continue;
      forwarding.closePair(fd, open);
    }
  }
}

}  // namespace

TcpForwarder::TcpForwarder(const std::string& target_port, const Options& options) {
  const int hold_ms = options.hold_ms;
  const std::string& record = options.record;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system pick a free one; getsockname then tells which.
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(std::string("forwarder socket: ") + std::strerror(errno));
  }
  port_ = std::to_string(ntohs(address.sin_port));
  const int record_fd =
      record.empty() ? -1 : open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (!record.empty() && record_fd < 0) {
    close(listener);
    throw std::runtime_error("cannot write " + record);
  }
  Forwarding forwarding;
  forwarding.target_port = std::stoi(target_port);
  forwarding.hold = std::chrono::milliseconds(hold_ms);
  forwarding.record = record_fd;
  forwarding.bytes_per_second = options.bytes_per_second;
  forwarding.answer = options.answer;
  forwarding.later_connect = std::chrono::milliseconds(options.later_connect_ms);
  pid_ = fork();
  if (pid_ < 0) {
    close(listener);
    throw std::runtime_error("fork failed");
  }
  // The child never leaves forward(), so the lines below run in the parent alone.
  if (pid_ == 0) forward(listener, forwarding);
  close(listener);
  if (record_fd >= 0) close(record_fd);
}

// SIGKILL also ends a paused process, and waitpid then reaps it.
TcpForwarder::~TcpForwarder() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void TcpForwarder::pause() const { kill(pid_, SIGSTOP); }

// The clock runs on during a pause, so what came due meanwhile is passed on at once.
void TcpForwarder::resume() const { kill(pid_, SIGCONT); }
