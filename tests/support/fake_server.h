#ifndef PGMENU_TESTS_SUPPORT_FAKE_SERVER_H_
#define PGMENU_TESTS_SUPPORT_FAKE_SERVER_H_

#include <atomic>
#include <string>
#include <thread>

// A server of the test's own that speaks just enough of PostgreSQL's protocol to take a
// connect: it refuses encryption, answers the startup with AuthenticationOk, a
// NoticeResponse (a WARNING whose message is `notice`), ParameterStatus (client_encoding
// `client_encoding`, server_version), BackendKeyData and ReadyForQuery, answers every
// query with CommandComplete and ReadyForQuery (after a WARNING whose message is
// `query_notice`, where that is not empty), and ends a session on Terminate. It
// listens on 127.0.0.1 until it goes away; what a real server would not send is what it
// is for. With `asks_password`, it asks for a cleartext password before AuthenticationOk.
class FakeServer {
 public:
  FakeServer(std::string notice, std::string client_encoding, std::string query_notice = {},
             bool asks_password = false);
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  ~FakeServer();

  const std::string& port() const { return port_; }
  // How many connections it has taken, and how many passwords it has received.
  int sessions() const { return sessions_; }
  int passwords() const { return passwords_; }

 private:
  void serve();
  void serveSession(int fd) const;

  std::string notice_;
  std::string client_encoding_;
  std::string query_notice_;
  bool asks_password_;
  std::string port_;
  int listener_ = -1;
  std::atomic<int> sessions_{0};
  mutable std::atomic<int> passwords_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

#endif  // PGMENU_TESTS_SUPPORT_FAKE_SERVER_H_
