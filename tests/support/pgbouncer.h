#ifndef PGMENU_TESTS_SUPPORT_PGBOUNCER_H_
#define PGMENU_TESTS_SUPPORT_PGBOUNCER_H_

#include <sys/types.h>

#include <string>

#include "support/test_server.h"

// A PgBouncer in front of `server`, in transaction pooling mode with `pool_size` server
// connections, listening on 127.0.0.1 on a free port. It runs as the postgres user when
// the tests run as root, and is stopped when this object goes away or the test process
// ends.
class PgBouncer {
 public:
  PgBouncer(const TestServer& server, int pool_size);
  PgBouncer(const PgBouncer&) = delete;
  PgBouncer& operator=(const PgBouncer&) = delete;
  ~PgBouncer();

  const std::string& port() const { return port_; }
  // What PgBouncer logged so far.
  std::string log() const;

 private:
  std::string dir_;
  std::string port_;
  pid_t pid_ = -1;
};

#endif  // PGMENU_TESTS_SUPPORT_PGBOUNCER_H_
