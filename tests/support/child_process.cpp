/*
 * Starts programs for the tests and moves data through their standard streams. Both ways of
 * running one go through the same fork and exec helper: one sends output to a log and simply
 * waits, the other keeps pipes open for a conversation. In the second, a single poll loop does all
 * reading and writing, and sending, waiting for a marker, closing the input and finishing differ
 * mainly in the condition they give it. An end of stream is recorded by setting that descriptor to
 * -1, which those conditions test.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Forks and execs `argv`; in the child, `setup` arranges the standard streams first.
template <typename Setup>
pid_t spawn(const std::vector<std::string>& argv, const EnvMap& env, Setup setup) {
  // Everything exec needs is built before the fork, leaving the child only the stream set-up and
  // the exec.
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = environmentEntries(env);
  std::vector<char*> arg_pointers = execPointers(args);
  std::vector<char*> env_pointers = execPointers(vars);
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    setup();
    // The path search uses the test's own PATH, not the one in `env`.
    execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    // Reached only when exec failed. _exit skips the exit handlers and stdio buffers copied from
    // the test.
    _exit(127);
  }
  return pid;
}

void makePipe(int fds[2]) {
  // Close-on-exec keeps the child from holding spare pipe ends; with its own copy of the input's
  // write end it would never see end of file. The copies dup2 makes lack the flag, so streams 0 to
  // 2 survive the exec.
  if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
}

}  // namespace

std::vector<char*> execPointers(std::vector<std::string>& texts) {
  std::vector<char*> out(texts.size() + 1, nullptr);
  std::transform(texts.begin(), texts.end(), out.begin(),
                 [](std::string& text) { return text.data(); });
  return out;
}

std::vector<std::string> environmentEntries(const EnvMap& env) {
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [name, value] : env) {
    std::string entry = name;
    entry += '=';
    entry += value;
    out.push_back(std::move(entry));
  }
  return out;
}

int exitStatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  // A program killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

EnvMap childEnvironment(const EnvMap& extra) {
  EnvMap env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = text.substr(0, equals);
    if (name.rfind("PG", 0) == 0 || name.rfind("LC_", 0) == 0 || name == "LANG") continue;
    env[name] = text.substr(equals + 1);
  }
  env["LC_ALL"] = "C";
  // Applied last, so `extra` can put back a PG* variable or replace LC_ALL.
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

int runCommand(const std::vector<std::string>& argv, const std::string& log_path) {
  const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) fail("open " + log_path);
  const pid_t pid = spawn(argv, childEnvironment({}), [log] {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(log, 1);
    dup2(log, 2);
  });
  close(log);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  return exitStatusOf(status);
}

int testTimeoutSeconds() {
  const char* text = std::getenv("PGMENU_TEST_TIMEOUT");
  const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  // Unset, non-numeric or out-of-range values fall back to 60. The upper bound keeps the later
  // conversion to milliseconds within an int: 99999 s is 99,999,000 ms.
  return seconds > 0 && seconds < 100000 ? static_cast<int>(seconds) : 60;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const EnvMap& env,
                           bool merge_errors) {
  const char* crlf = std::getenv("PGMENU_E2E_CRLF");
  crlf_ = crlf != nullptr && *crlf != '\0' && *crlf != '0';
  // Writing to a program that has gone then fails with EPIPE, which pump() handles, instead of
  // killing the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2];
  int out[2];
  int err[2] = {-1, -1};
  makePipe(in);
  makePipe(out);
  if (!merge_errors) makePipe(err);
  pid_ = spawn(argv, env, [&] {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(merge_errors ? out[1] : err[1], 2);
  });
  // The parent must drop the child's ends, or reading the output would never reach its end.
  close(in[0]);
  close(out[1]);
  in_fd_ = in[1];
  out_fd_ = out[0];
  if (!merge_errors) {
    close(err[1]);
    err_fd_ = err[0];
  }
  // A blocking write of a large input could hang while the program itself waits for its full
  // output pipe to be read.
  fcntl(in_fd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  // Still positive only if finish() has not reaped the program.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_fd_, out_fd_, err_fd_}) {
    if (fd >= 0) close(fd);
  }
}

template <typename Done>
bool ChildProcess::pump(Done done, int milliseconds) {
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(milliseconds > 0 ? milliseconds : testTimeoutSeconds() * 1000);
  char chunk[65536];
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[3];
    nfds_t count = 0;
    if (out_fd_ >= 0) fds[count++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[count++] = {err_fd_, POLLIN, 0};
    // Polled only with input waiting, since an idle pipe is nearly always writable and would make
    // poll return at once.
    if (in_fd_ >= 0 && !pending_.empty()) fds[count++] = {in_fd_, POLLOUT, 0};
    if (count == 0) return done();
    if (poll(fds, count, static_cast<int>(left.count())) < 0 && errno != EINTR) fail("poll");
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd_) {
        const ssize_t n = ::write(in_fd_, pending_.data(), pending_.size());
        if (n > 0) {
          pending_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EPIPE) {
          pending_.clear();  // The program has stopped reading: the rest is never read.
        }
        continue;
      }
      const bool is_out = fds[i].fd == out_fd_;
      // A reference, so that the -1 below lands in the member and takes the stream out of the next
      // poll.
      int& fd = is_out ? out_fd_ : err_fd_;
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n > 0) {
        collect(is_out ? out_ : err_, chunk, static_cast<std::size_t>(n),
                is_out ? out_cr_ : err_cr_);
      } else if (n == 0 || errno != EINTR) {
        bool& cr_pending = is_out ? out_cr_ : err_cr_;
        // No LF can follow any more, so the held-back CR is real output.
        if (cr_pending) (is_out ? out_ : err_) += '\r';
        cr_pending = false;
        close(fd);
        fd = -1;
      }
    }
  }
  return true;
}

void ChildProcess::collect(std::string& to, const char* data, std::size_t size,
                           bool& cr_pending) const {
  if (!crlf_) {
    to.append(data, size);
    return;
  }
  for (std::size_t i = 0; i < size; ++i) {
    // A CR is held until the next byte, even across reads: "a\r\n" becomes "a\n", while "a\rb"
    // keeps its CR.
    if (cr_pending && data[i] != '\n') to += '\r';
    cr_pending = data[i] == '\r';
    if (!cr_pending) to += data[i];
  }
}

void ChildProcess::write(const std::string& bytes) {
  pending_ += bytes;
  pump([this] { return pending_.empty() || in_fd_ < 0; });
}

bool ChildProcess::waitForOutput(const std::string& marker, std::size_t from) {
  // pump() also succeeds when the output ends, hence the second search.
  return pump([&] { return out_.find(marker, from) != std::string::npos || out_fd_ < 0; }) &&
         out_.find(marker, from) != std::string::npos;
}

void ChildProcess::closeInput() {
  pump([this] { return pending_.empty(); });
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
}

void ChildProcess::sendSignal(int signal_number) const { kill(pid_, signal_number); }

bool ChildProcess::endsWithin(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  const auto ended = [this] {
    // With WNOHANG, waitid also returns 0 when nothing has ended; si_pid staying 0 tells the two
    // apart.
    siginfo_t info{};
    // WNOWAIT leaves the ended program to finish() to reap.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
  };
  while (!ended()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pump([] { return false; }, 10);
  }
  return true;
}

int ChildProcess::finish() {
  closeInput();
  // Output is drained before waitpid, because a program blocked on a full pipe would never exit.
  const bool ended = pump([this] { return out_fd_ < 0 && err_fd_ < 0; });
  if (!ended) kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  // Keeps the destructor from signalling a process id already reaped.
  pid_ = -1;
  wait_status_ = status;
  return ended ? exitStatusOf(status) : -1;
}

bool ChildProcess::dumpedCore() const {
  return WIFSIGNALED(wait_status_) && WCOREDUMP(wait_status_);
}
