#include "support/pgbouncer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

std::string pgbouncerBinary() {
  const char* configured = std::getenv("PGMENU_PGBOUNCER");
  return configured != nullptr && *configured != '\0' ? configured : "/usr/sbin/pgbouncer";
}

}  // namespace

PgBouncer::PgBouncer(const TestServer& server, int pool_size)
    : dir_(server.directory() + "/pgbouncer-" + freePort()), port_(freePort()) {
  if (mkdir(dir_.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + dir_);
  handToServerUser(dir_);
  const std::string ini = dir_ + "/pgbouncer.ini";
  writeFile(dir_ + "/userlist.txt",
            std::string("\"") + TestServer::kUser + "\" \"" + TestServer::kPassword + "\"\n",
            false);
  writeFile(ini,
            "[databases]\n"
            "* = host=127.0.0.1 port=" +
                server.port() +
                "\n"
                "[pgbouncer]\n"
                "listen_addr = 127.0.0.1\n"
                "listen_port = " +
                port_ +
                "\n"
                "unix_socket_dir =\n"
                "auth_type = scram-sha-256\n"
                "auth_file = " +
                dir_ +
                "/userlist.txt\n"
                "pool_mode = transaction\n"
                "default_pool_size = " +
                std::to_string(pool_size) +
                "\n"
                "max_client_conn = 1000\n"
                "logfile = " +
                dir_ + "/pgbouncer.log\n",
            false);
  handToServerUser(dir_ + "/userlist.txt");
  handToServerUser(ini);

  passwd entry{};
  passwd* found = nullptr;
  char text[4096];
  if (runningAsRoot() &&
      (getpwnam_r("postgres", &entry, text, sizeof text, &found) != 0 || found == nullptr)) {
    throw std::runtime_error("no postgres user for PgBouncer");
  }
  const std::string binary = pgbouncerBinary();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // PgBouncer refuses to run as root. The death signal is set after the change of user,
    // which would clear it, so that PgBouncer ends with the test process.
    if (runningAsRoot() && (setgid(entry.pw_gid) != 0 || setuid(entry.pw_uid) != 0)) _exit(126);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(binary.c_str(), binary.c_str(), ini.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 200 && !accepts(port_); ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("PgBouncer (" + binary + ") did not start: " + log());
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
