// Runs a program as a shell with job control runs a job in the foreground, and leaves the
// terminal's modes alone: the program gets a process group of its own, given the terminal
// (standard input). Each time the program stops, its parent says what the terminal's
// modes are meanwhile on standard output, "<stopped: lines>" in line mode and
// "<stopped: keys>" otherwise, and continues it, as fg does. Ends with the program's
// status, or 128 + the signal that ended it.
//   job_parent program [argument]...
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // Giving the terminal away from the background would stop this parent.
  signal(SIGTTOU, SIG_IGN);
  int given[2];
  if (pipe(given) != 0) return 2;
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    setpgid(0, 0);
    close(given[1]);
    char byte = 0;
    // Until the terminal is its own: the parent's end closes then.
    while (read(given[0], &byte, 1) < 0 && errno == EINTR) {
    }
    close(given[0]);
    signal(SIGTTOU, SIG_DFL);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  setpgid(child, child);
  tcsetpgrp(STDIN_FILENO, child);
  close(given[0]);
  close(given[1]);
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return 2;
    }
    if (WIFSTOPPED(status)) {
      termios modes{};
      const bool lines = tcgetattr(STDIN_FILENO, &modes) == 0 && (modes.c_lflag & ICANON) != 0;
      const char* said = lines ? "<stopped: lines>" : "<stopped: keys>";
      if (write(STDOUT_FILENO, said, std::strlen(said)) < 0) return 2;
      kill(-child, SIGCONT);
      continue;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}
