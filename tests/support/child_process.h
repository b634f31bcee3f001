#ifndef PGMENU_TESTS_SUPPORT_CHILD_PROCESS_H_
#define PGMENU_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// Environment variables for a child: name to value. Only these are set, plus what
// `childEnvironment` keeps from the test's own environment.
using EnvMap = std::map<std::string, std::string>;

// The test's environment without any PG* variable (so that nothing of the developer's
// libpq set-up leaks into a test), in the C locale, with `extra` added.
EnvMap childEnvironment(const EnvMap& extra);

// The texts as the zero-terminated array of pointers that exec takes; they must outlive it.
std::vector<char*> execPointers(std::vector<std::string>& texts);
// The environment as exec takes it: one "name=value" a variable.
std::vector<std::string> environmentEntries(const EnvMap& env);
// The exit status that a status from waitpid stands for, or 128 + the signal number.
int exitStatusOf(int wait_status);

// Runs `argv` to its end with stdin from /dev/null and stdout and stderr appended to
// `log_path`. Returns the exit status, or 128 + the signal number.
int runCommand(const std::vector<std::string>& argv, const std::string& log_path);

// A running program with its standard streams on pipes. Output is collected as it comes;
// every wait gives up after a time-out and reports what was collected by then.
class ChildProcess {
 public:
  // With `merge_errors`, standard error goes into the same pipe as standard output and
  // everything is collected as output.
  ChildProcess(const std::vector<std::string>& argv, const EnvMap& env, bool merge_errors);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Sends `bytes` to the program's standard input, collecting output meanwhile.
  void write(const std::string& bytes);
  // Waits until the output from `from` on holds `marker`; returns false on time-out or when
  // the output ends first.
  bool waitForOutput(const std::string& marker, std::size_t from = 0);
  void closeInput();
  // Sends the program the signal `signal_number`.
  void sendSignal(int signal_number) const;
  // True when the program ends within `milliseconds`, collecting output meanwhile;
  // finish() then reaps it.
  bool endsWithin(int milliseconds);
  // Closes the input, collects everything up to the end of both streams and reaps the
  // program. Returns the exit status, or 128 + the signal number; -1 on time-out (the
  // program is then killed).
  int finish();
  // True when the program, once finished, was ended by a signal that wrote a core file.
  bool dumpedCore() const;

  const std::string& output() const { return out_; }
  const std::string& errors() const { return err_; }

 private:
  // Moves data until `done()` holds or the time-out passes (`milliseconds`, or the test's
  // time-out when 0); false on time-out.
  template <typename Done>
  bool pump(Done done, int milliseconds = 0);

  pid_t pid_ = -1;
  int wait_status_ = 0;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  // Appends output read from the program. With PGMENU_E2E_CRLF set (a Windows program),
  // its CR LF line ends are made LF, so that the same expectations serve every platform.
  void collect(std::string& to, const char* data, std::size_t size, bool& cr_pending) const;

  std::string pending_;  // Input not yet taken by the program.
  std::string out_;
  std::string err_;
  bool crlf_ = false;
  bool out_cr_ = false;  // The last byte read from the stream was a CR, held back.
  bool err_cr_ = false;
};

// Seconds any single wait may take; PGMENU_TEST_TIMEOUT overrides it (slow launchers
// such as valgrind or an emulator need more).
int testTimeoutSeconds();

#endif  // PGMENU_TESTS_SUPPORT_CHILD_PROCESS_H_
