/*
 * Starts a PgBouncer process for a test and stops it again. The constructor forks the command that
 * the test server supplies, then tries the port until a connection succeeds; the destructor
 * interrupts the process and waits for it.
 */
#include "support/pgbouncer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

bool accepts(const std::string& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  const bool connected =
      fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return connected;
}

}  // namespace

PgBouncer::PgBouncer(const TestServer& server, int pool_size) : port_(freePort()) {
  dir_ = server.directory() + "/pgbouncer-" + port_;
  std::vector<std::string> args =
      server.command({"pgbouncer", server.directory(), port_, std::to_string(pool_size)});
  // Points into `args`, which must stay unchanged until the child has called exec.
  std::vector<char*> argv = execPointers(args);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The command becomes PgBouncer, which ends with this process.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // Up to 200 tries 50 ms apart, about ten seconds. The waitpid() call notices a process that has
  // already ended, so a failed start is reported at once with its log.
  for (int i = 0; i < 200 && !accepts(port_); ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // Already reaped, so the id must not be signalled or waited for again.
      pid_ = -1;
      throw std::runtime_error("PgBouncer did not start: " + log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!accepts(port_)) throw std::runtime_error("PgBouncer does not listen: " + log());
}

PgBouncer::~PgBouncer() {
  if (pid_ > 0) {
    kill(pid_, SIGINT);
    waitpid(pid_, nullptr, 0);
  }
}

std::string PgBouncer::log() const { return readFile(dir_ + "/pgbouncer.log"); }
