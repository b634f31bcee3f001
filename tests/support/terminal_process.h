#ifndef PGMENU_TESTS_SUPPORT_TERMINAL_PROCESS_H_
#define PGMENU_TESTS_SUPPORT_TERMINAL_PROCESS_H_

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"

// A program run on a pseudo-terminal, as a person runs it: its standard streams are the
// terminal, in canonical mode (lines, Ctrl-D for end of input), in a window 400 columns
// wide. The terminal neither echoes input nor turns line ends into CR LF, so what is
// collected is exactly what the program wrote (a line editor echoes what it reads itself),
// standard output and standard error in the order they came. With `echo`, the terminal
// echoes what is typed in its line mode, as a person's terminal does, line ends as LF;
// with `echo_control` too, a control key that makes a signal is echoed as "^C" is.
class TerminalProcess {
 public:
  TerminalProcess(const std::vector<std::string>& argv, const EnvMap& env, bool echo = false,
                  bool echo_control = false);
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;
  ~TerminalProcess();

  // Types `bytes` at the terminal, all at once, as a paste does.
  void type(const std::string& bytes) const;
  // Types `bytes` one at a time, `milliseconds` apart, as a slow serial line delivers them.
  void typeSlowly(const std::string& bytes, int milliseconds) const;
  // Waits until the output from `from` on holds `marker`; false on time-out or end.
  bool waitForOutput(const std::string& marker, std::size_t from = 0);
  // Waits until the terminal is out of canonical mode, as a console host that reads it key
  // by key sets it; false on time-out or end.
  bool waitForRawMode();
  // Waits until `done(output)` holds; false on time-out or end.
  bool waitUntil(const std::function<bool(const std::string&)>& done);
  // True when the program is still running after `milliseconds` of collecting output.
  bool stillRunningAfter(int milliseconds);
  // Collects output until the program ends and reaps it. Returns the exit status, or
  // 128 + the signal number; -1 on time-out (the program is then killed).
  int finish();
  // True when the program, once finished, was ended by a signal that wrote a core file.
  bool dumpedCore() const;

  // Sends the program the signal `signal_number`.
  void sendSignal(int signal_number) const;
  // Gives the window `rows` by `columns`; the terminal tells the program with SIGWINCH.
  void resize(int rows, int columns) const;
  // True when the terminal's modes are those it had before the program started; usable
  // after the program has ended too.
  bool modesAsAtStart() const;
  // True when the terminal keeps its queues on the interrupt, quit and suspend keys now
  // (NOFLSH).
  bool keepsQueues() const;

  const std::string& output() const { return out_; }

 private:
  // Collects output for up to `milliseconds`, or until `done()`; false when time ran out.
  template <typename Done>
  bool collect(int milliseconds, Done done);

  pid_t pid_ = -1;
  int wait_status_ = 0;
  int master_ = -1;
  int modes_fd_ = -1;  // The terminal's master side, kept open to read its modes.
  termios start_modes_{};
  std::string out_;
};

#endif  // PGMENU_TESTS_SUPPORT_TERMINAL_PROCESS_H_
