#ifndef PGMENU_DB_CANCEL_H_
#define PGMENU_DB_CANCEL_H_

#include <libpq-fe.h>

#include <memory>
#include <string>

// A request to cancel the statement running on a connection, sent with PQcancel on a
// thread of its own, with every signal blocked there, while the caller goes on waiting for
// the statement. The thread owns what it uses (its own PQgetCancel), so nothing is freed
// under it whatever becomes of the connection, and nobody waits for it: PQcancel has no
// time-out of its own, and the program may end while it still tries.
class CancelRequest {
 public:
  enum class State {
    kSending,    // Under way.
    kDelivered,  // The server took the request.
    kFailed,     // It could not be sent; reason() says why.
  };

  // Starts the request for what runs on `conn`; `over` is called on the request's thread
  // once it is delivered or has failed (it must be safe from any thread).
  static CancelRequest start(PGconn* conn, void (*over)());

  State state() const;
  // Why the request failed, with its line end; empty unless state() is kFailed.
  std::string reason() const;

  // What the request's thread and its owner share; known to cancel.cpp only.
  struct Shared;

 private:
  explicit CancelRequest(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

#endif  // PGMENU_DB_CANCEL_H_
