/*
 * Runs a program as the leader of a new session on a pseudo-terminal and collects what it writes.
 * The constructor sets the modes and forks; the waiting methods go through collect(), which
 * appends what it reads to `out_` and sets `master_` to -1 once the terminal has ended, so that a
 * wait can end early. type() writes to the same master side. finish() reaps the program and must
 * come before dumpedCore(), which reads the status it stored.
 */
#include "support/terminal_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

TerminalProcess::TerminalProcess(const std::vector<std::string>& argv, const EnvMap& env, bool echo,
                                 bool echo_control) {
  termios mode{};
  winsize window{};
  window.ws_row = 50;
  window.ws_col = 400;
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &window) != 0 || tcgetattr(slave, &mode) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL);
  if (echo) mode.c_lflag |= ECHO;
  if (echo && echo_control) mode.c_lflag |= ECHOCTL;
  mode.c_lflag |= ICANON;
  mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  tcsetattr(slave, TCSANOW, &mode);
  // Read back rather than copied from `mode`, so the later comparison starts from what the
  // terminal really took.
  tcgetattr(slave, &start_modes_);
  // collect() closes `master_` at the end of output; this duplicate still lets the modes be read.
  modes_fd_ = fcntl(master_, F_DUPFD_CLOEXEC, 0);

  // The arguments and environment are built before the fork, so the child has little more than
  // system calls to make before the exec.
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = environmentEntries(env);
  std::vector<char*> arg_pointers = execPointers(args);
  std::vector<char*> env_pointers = execPointers(vars);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A process must lead a session that has no terminal before it can take one as its controlling
    // terminal; that is what lets keys such as Ctrl-C signal it.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    close(master_);
    execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    _exit(127);
  }
  // With this copy open the master would never report the end of the terminal.
  close(slave);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

TerminalProcess::~TerminalProcess() {
  // finish() sets `pid_` to -1, so a reaped pid, which may be another process's by now, is not
  // signalled.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (modes_fd_ >= 0) close(modes_fd_);
}

// Goes to the program's process alone, while a key typed at the terminal signals the whole
// foreground group.
void TerminalProcess::sendSignal(int signal_number) const { kill(pid_, signal_number); }

void TerminalProcess::resize(int rows, int columns) const {
  winsize window{};
  window.ws_row = static_cast<unsigned short>(rows);
  window.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &window);
}

bool TerminalProcess::modesAsAtStart() const {
  termios now{};
  if (tcgetattr(modes_fd_, &now) != 0) return false;
  return now.c_iflag == start_modes_.c_iflag && now.c_oflag == start_modes_.c_oflag &&
         now.c_cflag == start_modes_.c_cflag && now.c_lflag == start_modes_.c_lflag &&
         std::memcmp(now.c_cc, start_modes_.c_cc, sizeof now.c_cc) == 0;
}

bool TerminalProcess::keepsQueues() const {
  termios now{};
  return tcgetattr(modes_fd_, &now) == 0 && (now.c_lflag & NOFLSH) != 0;
}

template <typename Done>
bool TerminalProcess::collect(int milliseconds, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  char chunk[65536];
  // `done` is tested before the time, so output collected earlier can satisfy it even with no time
  // left. A closed terminal returns false unless `done` accepts it, which is why callers add
  // `master_ < 0`.
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || master_ < 0) return false;
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(master_, chunk, sizeof chunk);
    if (n > 0) {
      out_.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // EIO: every process has closed the terminal.
      close(master_);
      master_ = -1;
    }
  }
  return true;
}

void TerminalProcess::type(const std::string& bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR && errno != EAGAIN) {
      throw std::runtime_error(std::string("writing to the terminal: ") + std::strerror(errno));
    }
    if (n > 0) done += static_cast<std::size_t>(n);
  }
}

void TerminalProcess::typeSlowly(const std::string& bytes, int milliseconds) const {
  for (const char byte : bytes) {
    type(std::string(1, byte));
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

bool TerminalProcess::waitForOutput(const std::string& marker, std::size_t from) {
  const auto found = [&] { return out_.find(marker, from) != std::string::npos; };
  // The wait also stops at the end of the terminal, so the marker is looked for once more to tell
  // the two apart.
  return collect(testTimeoutSeconds() * 1000, [&] { return found() || master_ < 0; }) && found();
}

bool TerminalProcess::waitForRawMode() {
  const auto raw = [this] {
    termios mode{};
    // On Linux the master reports the modes of its terminal's other end.
    return master_ >= 0 && tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
  };
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(testTimeoutSeconds());
  while (!raw()) {
    if (std::chrono::steady_clock::now() >= deadline || master_ < 0) return false;
    // Slices of 20 ms let the modes be tested often while output is still drained.
    collect(20, [this] { return master_ < 0; });
  }
  return true;
}

bool TerminalProcess::waitUntil(const std::function<bool(const std::string&)>& done) {
  return collect(testTimeoutSeconds() * 1000, [&] { return done(out_) || master_ < 0; }) &&
         done(out_);
}

bool TerminalProcess::stillRunningAfter(int milliseconds) {
  collect(milliseconds, [this] { return master_ < 0; });
  siginfo_t info{};
  // WNOWAIT leaves an ended program to finish() to reap.
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

int TerminalProcess::finish() {
  const bool ended = collect(testTimeoutSeconds() * 1000, [this] { return master_ < 0; });
  // Without this the waitpid below could block for good.
  if (!ended) kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  pid_ = -1;
  wait_status_ = status;
  return ended ? exitStatusOf(status) : -1;
}

bool TerminalProcess::dumpedCore() const {
  return WIFSIGNALED(wait_status_) && WCOREDUMP(wait_status_);
}
