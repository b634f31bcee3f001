#ifndef PGMENU_DB_CANCEL_H_
#define PGMENU_DB_CANCEL_H_

#include <libpq-fe.h>

#include <memory>
#include <string>

// A request to cancel the statement running on a connection.
//
// With libpq 17 or newer (its functions looked up at run time) the request is libpq's
// pollable cancel connection (PQcancelStart, PQcancelPoll): it takes the connection's own
// settings, TLS included, and the caller moves it on through its one wait, waiting on
// socket() and calling advance() when that is ready; no thread is involved.
//
// With older libpq it is PQcancel, sent on a thread of its own, with every signal blocked
// there, while the caller goes on waiting for the statement; its request is not encrypted.
// The thread owns what it uses (its own PQgetCancel), so nothing is freed under it
// whatever becomes of the connection, and nobody waits for it: PQcancel has no time-out of
// its own, and the program may end while it still tries. Where no thread can be started,
// it is sent from the caller's flow, which waits for it.
class CancelRequest {
 public:
  enum class State {
    kSending,    // Under way.
    kDelivered,  // The server took the request.
    kFailed,     // It could not be sent; reason() says why.
  };

  // Starts the request for what runs on `conn`. On the thread, `over` is called once it is
  // delivered or has failed (it must be safe from any thread).
  static CancelRequest start(PGconn* conn, void (*over)());

  CancelRequest(CancelRequest&& other) noexcept;
  CancelRequest& operator=(CancelRequest&& other) noexcept;
  ~CancelRequest();

  // True when the libpq loaded at run time has the pollable cancel (17 and newer).
  static bool pollable();

  State state() const;
  // Why the request failed, with its line end; empty unless state() is kFailed.
  std::string reason() const;

  // The socket a pollable request waits on while it is under way, or -1 (a thread sends
  // it, or it is over); forWriting() says for what.
  int socket() const;
  bool forWriting() const;
  // Moves a pollable request on once its socket is ready (PQcancelPoll).
  void advance();

  // What the request's thread and its owner share; known to cancel.cpp only.
  struct Shared;
  // The pollable request; known to cancel.cpp only.
  struct Polled;

 private:
  CancelRequest(std::shared_ptr<Shared> shared, std::unique_ptr<Polled> polled);
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Polled> polled_;
};

#endif  // PGMENU_DB_CANCEL_H_
