/*
 * Asks the server to cancel a running statement, in one of two ways that start() picks by whether
 * libpq has all the pollable cancel functions. A pollable request lives in Polled and moves only
 * when its owner calls advance(), between waits on socket(). Otherwise send() makes the blocking
 * call on a detached thread and leaves the outcome in Shared, which the owner reads through
 * state() and reason(). A request holds exactly one of the two until it is moved from, and both
 * kinds go from kSending to kDelivered or kFailed once and stay there.
 */
#include "db/cancel.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "db/detached_thread.h"
#include "db/libpq_symbols.h"
#include "db/owners.h"

// libpq 17's cancel connection, of which the program only holds pointers.
struct pg_cancel_conn;

namespace {

// From libpq 17's libpq-fe.h, which older headers lack:
//   typedef struct pg_cancel_conn PGcancelConn;
//   extern PGcancelConn *PQcancelCreate(PGconn *conn);
//   extern int PQcancelStart(PGcancelConn *cancelConn);
//   extern PostgresPollingStatusType PQcancelPoll(PGcancelConn *cancelConn);
//   extern ConnStatusType PQcancelStatus(const PGcancelConn *cancelConn);
//   extern int PQcancelSocket(const PGcancelConn *cancelConn);
//   extern char *PQcancelErrorMessage(const PGcancelConn *cancelConn);
//   extern void PQcancelFinish(PGcancelConn *cancelConn);
struct CancelFunctions {
  pg_cancel_conn* (*create)(PGconn*) = nullptr;
  int (*start)(pg_cancel_conn*) = nullptr;
  PostgresPollingStatusType (*poll)(pg_cancel_conn*) = nullptr;
  ConnStatusType (*status)(const pg_cancel_conn*) = nullptr;
  int (*socket)(const pg_cancel_conn*) = nullptr;
  char* (*error_message)(const pg_cancel_conn*) = nullptr;
  void (*finish)(pg_cancel_conn*) = nullptr;

  bool complete() const {
    return create && start && poll && status && socket && error_message && finish;
  }
};

// The cast from an object pointer to a function pointer is how dlsym and GetProcAddress
// hand out functions.
template <typename Function>
void find(Function& function, const char* name) {
  // Nothing checks the signature here: the field's declared type has to match the library's
  // function, or calling through it is undefined.
  function = reinterpret_cast<Function>(findLibpqFunction(name));
}

// Looked up once, on the first call; all or none.
const CancelFunctions& cancelFunctions() {
  static const CancelFunctions functions = [] {
    CancelFunctions found;
    find(found.create, "PQcancelCreate");
    find(found.start, "PQcancelStart");
    find(found.poll, "PQcancelPoll");
    find(found.status, "PQcancelStatus");
    find(found.socket, "PQcancelSocket");
    find(found.error_message, "PQcancelErrorMessage");
    find(found.finish, "PQcancelFinish");
    // One missing name empties the whole set, so a null test on a single pointer elsewhere agrees
    // with complete().
    return found.complete() ? found : CancelFunctions{};
  }();
  return functions;
}

// `text` with a line end, as libpq's texts have one.
std::string withLineEnd(std::string text) {
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

}  // namespace

struct CancelRequest::Shared {
  PgCancel cancel;
  std::atomic<State> state{State::kSending};
  char reason[256] = {};  // Written before state becomes kFailed.
};

struct CancelRequest::Polled {
  pg_cancel_conn* conn = nullptr;
  State state = State::kSending;
  // libpq wants the first wait after PQcancelStart to be for writing, as if a poll had just asked
  // for it.
  PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
  std::string reason;

  Polled() = default;
  // A copy would pass the same `conn` to PQcancelFinish twice.
  Polled(const Polled&) = delete;
  Polled& operator=(const Polled&) = delete;
  ~Polled() {
    const CancelFunctions& functions = cancelFunctions();
    if (conn != nullptr && functions.finish != nullptr) functions.finish(conn);
  }

  void fail() {
    const CancelFunctions& functions = cancelFunctions();
    state = State::kFailed;
    // The message belongs to `conn`, so it is copied into a string that reason() can return by
    // value.
    reason = withLineEnd(functions.error_message != nullptr ? functions.error_message(conn) : "");
  }
};

namespace {

void send(const std::shared_ptr<CancelRequest::Shared>& shared, void (*over)()) {
  const bool sent = PQcancel(shared->cancel.get(), shared->reason, sizeof shared->reason) == 1;
  if (!sent) {
    const std::size_t length = std::strlen(shared->reason);
    if (length == 0 || shared->reason[length - 1] != '\n') {
      // The bound leaves room for the terminating null: at length 254 one character still fits, at
      // 255 none does and the text stays without a line end.
      std::strncat(shared->reason, "\n", sizeof shared->reason - length - 1);
    }
  }
  // The store comes after the last write to `reason`, so an owner that reads kFailed also sees the
  // finished text; it comes before over(), so an owner woken by that finds the final state.
  shared->state.store(sent ? CancelRequest::State::kDelivered : CancelRequest::State::kFailed);
  over();
}

}  // namespace

CancelRequest::CancelRequest(std::shared_ptr<Shared> shared, std::unique_ptr<Polled> polled)
    : shared_(std::move(shared)), polled_(std::move(polled)) {}

// Defaulted here, not in the header, because the unique_ptr needs the complete Polled to destroy
// it.
CancelRequest::CancelRequest(CancelRequest&&) noexcept = default;
CancelRequest& CancelRequest::operator=(CancelRequest&&) noexcept = default;
CancelRequest::~CancelRequest() = default;

bool CancelRequest::pollable() { return cancelFunctions().complete(); }

CancelRequest CancelRequest::start(PGconn* conn, void (*over)()) {
  if (pollable()) {
    const CancelFunctions& functions = cancelFunctions();
    auto polled = std::make_unique<Polled>();
    polled->conn = functions.create(conn);
    if (polled->conn == nullptr) {
      polled->state = State::kFailed;
      // With no cancel connection there is nothing to ask for a message, so fail() is not used.
      polled->reason = "out of memory\n";
    } else if (functions.status(polled->conn) == CONNECTION_BAD ||
               functions.start(polled->conn) != 1) {
      polled->fail();
    }
    return CancelRequest(nullptr, std::move(polled));
  }
  auto shared = std::make_shared<Shared>();
  shared->cancel.reset(PQgetCancel(conn));
  if (!shared->cancel) {
    std::strncpy(shared->reason, "there is no connection to cancel on\n",
                 sizeof shared->reason - 1);
    // No thread runs on this path, so `over` is not called; the caller learns of the failure from
    // state() as soon as start() returns.
    shared->state.store(State::kFailed);
    return CancelRequest(std::move(shared), nullptr);
  }
  // The lambda holds its own reference to `shared`, which keeps the PGcancel and the buffer alive
  // after the request is destroyed.
  runDetached([shared, over] { send(shared, over); });
  return CancelRequest(std::move(shared), nullptr);
}

CancelRequest::State CancelRequest::state() const {
  return polled_ ? polled_->state : shared_->state.load();
}

std::string CancelRequest::reason() const {
  if (state() != State::kFailed) return {};
  return polled_ ? polled_->reason : shared_->reason;
}

int CancelRequest::socket() const {
  const CancelFunctions& functions = cancelFunctions();
  if (!polled_ || polled_->state != State::kSending || functions.socket == nullptr) return -1;
  return functions.socket(polled_->conn);
}

bool CancelRequest::forWriting() const {
  // Means something only while socket() is not -1: a request that failed in start() still has its
  // initial writing value.
  return polled_ && polled_->polled == PGRES_POLLING_WRITING;
}

void CancelRequest::advance() {
  const CancelFunctions& functions = cancelFunctions();
  if (!polled_ || polled_->state != State::kSending || functions.poll == nullptr) return;
  polled_->polled = functions.poll(polled_->conn);
  // A result of reading or writing leaves the state at kSending, and forWriting() then tells which
  // to wait for next.
  if (polled_->polled == PGRES_POLLING_OK) polled_->state = State::kDelivered;
  if (polled_->polled == PGRES_POLLING_FAILED) polled_->fail();
}
