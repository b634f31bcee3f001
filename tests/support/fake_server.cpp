/*
 * Plays the server's side of a PostgreSQL session over a loopback socket, with notices and an
 * encoding name chosen by the test. The constructor opens the listener and starts one thread,
 * which accepts connections and serves them one after another, so a second client waits until the
 * first session ends. Each session goes through encryption requests, startup, an optional password
 * and then queries, and a failed read or write or a length out of range ends it. The test's thread
 * and the serving thread share the atomic counters and the stop flag.
 */
#include "support/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

// A message of the protocol: its type byte, then its length (itself included) and body.
std::string message(char type, const std::string& body) {
  // The length counts its own four bytes but not the type byte: a body of "I" gives 5, so
  // message('Z', "I") is six bytes long.
  const auto length = static_cast<std::uint32_t>(body.size() + 4);
  std::string m(1, type);
  for (int shift = 24; shift >= 0; shift -= 8) m += static_cast<char>((length >> shift) & 0xFF);
  return m + body;
}

std::string int32(std::uint32_t value) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  return bytes;
}

std::string zeroEnded(const std::string& text) { return text + '\0'; }

// Reads exactly `size` bytes; false at the end of the session or after ten seconds.
bool readExactly(int fd, char* to, std::size_t size) {
  // The ten seconds begin again with each piece that arrives, so they limit a silence and not the
  // whole read.
  while (size > 0) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 10000) != 1) return false;
    const ssize_t n = read(fd, to, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::uint32_t decode32(const char* at) {
  std::uint32_t value = 0;
  // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and set all the
  // higher bits.
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(at[i]);
  return value;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FakeServer::FakeServer(std::string notice, std::string client_encoding, std::string query_notice,
                       bool asks_password)
    : notice_(std::move(notice)),
      client_encoding_(std::move(client_encoding)),
      query_notice_(std::move(query_notice)),
      asks_password_(asks_password) {
  // The address leaves the port at 0, so the system picks a free one, and getsockname reads back
  // which.
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 4) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error(std::string("fake server: ") + std::strerror(errno));
  }
  port_ = std::to_string(ntohs(address.sin_port));
  // Started last, since the thread uses the listener and the other members at once.
  thread_ = std::thread([this] { serve(); });
}

// The listener is closed only after the join, because the thread polls it until then. A session
// under way is served to its end first.
FakeServer::~FakeServer() {
  stopping_ = true;
  thread_.join();
  close(listener_);
}

void FakeServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The short time-out lets the loop look at stopping_ again when nobody connects.
    if (poll(&waiting, 1, 100) != 1) continue;
    // cppcheck-suppress nullPointer
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++sessions_;
    serveSession(fd);
    close(fd);
  }
}

void FakeServer::serveSession(int fd) const {
  // The startup packet, after any requests for encryption, each refused with 'N'.
  std::string body;
  for (;;) {
    char head[4];
    if (!readExactly(fd, head, 4)) return;
    const std::uint32_t length = decode32(head);
    // A startup packet has no type byte. Eight bytes are the length and the code, so the body
    // holds at least the four bytes that decode32 reads below.
    if (length < 8 || length > 10000) return;
    body.assign(length - 4, '\0');
    if (!readExactly(fd, body.data(), body.size())) return;
    const std::uint32_t code = decode32(body.data());
    if (code != 80877103 && code != 80877104) break;  // SSLRequest, GSSENCRequest
    // The refusal is a bare byte without a length; the client goes on over the same connection,
    // hence the loop.
    if (!writeAll(fd, "N")) return;
  }
  if (asks_password_) {
    char head[5];
    if (!writeAll(fd, message('R', int32(3))) || !readExactly(fd, head, 5) || head[0] != 'p') {
      return;
    }
    // Counted once the message's header is in; the password itself is read but not compared with
    // anything.
    ++passwords_;
    const std::uint32_t length = decode32(head + 1);
    if (length < 4 || length > 10000) return;
    body.assign(length - 4, '\0');
    if (!readExactly(fd, body.data(), body.size())) return;
  }
  const auto warning = [](const std::string& text) {
    // Each field is a letter and a zero-ended text, and one more zero ends the list. The zeros are
    // added as strings of one character because a literal would be cut at a zero inside it.
    return message('N', "SWARNING" + std::string(1, '\0') + "VWARNING" + std::string(1, '\0') +
                            "C01000" + std::string(1, '\0') + "M" + zeroEnded(text) + '\0');
  };
  const std::string answer =
      message('R', int32(0)) + warning(notice_) +
      message('S', zeroEnded("client_encoding") + zeroEnded(client_encoding_)) +
      message('S', zeroEnded("server_encoding") + zeroEnded(client_encoding_)) +
      message('S', zeroEnded("server_version") + zeroEnded("15.0")) +
      message('S', zeroEnded("standard_conforming_strings") + zeroEnded("on")) +
      message('K', int32(4242) + int32(99)) + message('Z', "I");
  if (!writeAll(fd, answer)) return;
  for (;;) {
    char head[5];
    if (!readExactly(fd, head, 5)) return;
    const std::uint32_t length = decode32(head + 1);
    if (length < 4 || length > 100000) return;
    body.assign(length - 4, '\0');
    if (!readExactly(fd, body.data(), body.size())) return;
    if (head[0] == 'X') return;
    // The body has been read by now, so skipping a message leaves the next header in step.
    if (head[0] != 'Q') continue;
    const std::string notice = query_notice_.empty() ? "" : warning(query_notice_);
    if (!writeAll(fd, notice + message('C', zeroEnded("SET")) + message('Z', "I"))) return;
  }
}
