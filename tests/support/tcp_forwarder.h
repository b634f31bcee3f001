#ifndef PGMENU_TESTS_SUPPORT_TCP_FORWARDER_H_
#define PGMENU_TESTS_SUPPORT_TCP_FORWARDER_H_

#include <sys/types.h>

#include <string>

// A TCP forwarder in a process of its own: it listens on 127.0.0.1 and passes every
// connection it accepts on to `target_port` there, both ways. Paused, it passes nothing on
// and accepts nothing, while the system still completes new connections into its listen
// queue: a client that connects through it then waits for an answer that never comes.
class TcpForwarder {
 public:
  explicit TcpForwarder(const std::string& target_port);
  TcpForwarder(const TcpForwarder&) = delete;
  TcpForwarder& operator=(const TcpForwarder&) = delete;
  ~TcpForwarder();

  const std::string& port() const { return port_; }
  void pause() const;   // SIGSTOP
  void resume() const;  // SIGCONT

 private:
  pid_t pid_ = -1;
  std::string port_;
};

#endif  // PGMENU_TESTS_SUPPORT_TCP_FORWARDER_H_
