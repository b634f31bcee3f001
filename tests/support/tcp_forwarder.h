#ifndef PGMENU_TESTS_SUPPORT_TCP_FORWARDER_H_
#define PGMENU_TESTS_SUPPORT_TCP_FORWARDER_H_

#include <sys/types.h>

#include <string>

// A TCP forwarder in a process of its own: it listens on 127.0.0.1 and passes every
// connection it accepts on to `target_port` there, both ways. Paused, it passes nothing on
// and accepts nothing, while the system still completes new connections into its listen
// queue: a client that connects through it then waits for an answer that never comes.
//
// Given a hold and a record file, it holds everything the target sends for `hold_ms`
// before passing it on, in order, and writes to the file all that the clients send, with
// kAnswerPassed written into it wherever something of the target's was passed on: what
// a client sent before an answer reached it stands before the first such mark.
//
// Given a rate, it passes on what the target sends at most that many bytes a second, as a
// slow line does. Given an answer to put in, it reads what the target sends as the
// server's protocol messages (the client must ask for neither SSL nor GSS encryption) and
// changes the first RowDescription, the answer to a listing's FETCH.
//
// Given a delay for later connections, every connection after the first waits that long
// before it is passed on, as a connect whose first SYN was lost waits for its retry: the
// session's own connection goes at once, a cancel request's arrives late.
class TcpForwarder {
 public:
  static constexpr char kAnswerPassed[] = "\n<an answer passed to the client>\n";

  enum class Answer {
    kAsSent,
    kCopyForRows,         // A CopyOutResponse in place of the RowDescription.
    kStrayReadyForQuery,  // A ReadyForQuery put before the RowDescription.
  };
  struct Options {
    int hold_ms = 0;
    std::string record;
    long bytes_per_second = 0;  // 0: as fast as the target sends.
    Answer answer = Answer::kAsSent;
    int later_connect_ms = 0;
  };

  explicit TcpForwarder(const std::string& target_port, int hold_ms = 0,
                        const std::string& record = "", int later_connect_ms = 0)
      : TcpForwarder(target_port, Options{hold_ms, record, 0, Answer::kAsSent, later_connect_ms}) {}
  TcpForwarder(const std::string& target_port, const Options& options);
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
