#ifndef PGMENU_SESSION_LISTING_PAGER_H_
#define PGMENU_SESSION_LISTING_PAGER_H_

#include <libpq-fe.h>

#include <optional>
#include <string>

#include "console/console.h"
#include "console/output_buffer.h"
#include "display/pager.h"
#include "session/session.h"
#include "session/statement_wait.h"

// The pager of a listing at a terminal (display/pager.h), where paging is wanted
// (pagingWanted), and the waits it needs: its reads of what has arrived from the server and
// its wait at the pause, for the keys and the socket at once. While the pager pauses, the keys are
// answered and the rows go on arriving into memory, up to the pager's bound: most listings so end
// on the server while the person reads their first page. At the bound no more is read
// from the server until the person goes on. Elsewhere it does nothing, and the listing
// writes as it would without it.
class ListingPager {
 public:
  // On the session's console and connection, its rows waited for through `wait`.
  ListingPager(Session& session, StatementWait& wait);
  ListingPager(const ListingPager&) = delete;
  ListingPager& operator=(const ListingPager&) = delete;

  bool on() const { return pager_.has_value(); }

  // The listing's block `out` writes through the pager from now on.
  void attach(OutputBuffer& out);
  // After a result's rows have been appended to `out`: while the pager pages, it takes
  // them now.
  void afterRows(OutputBuffer& out) {
    if (pager_ && pager_->paging()) out.flush();
  }
  // The wait for the fetch's next rows (as StatementWait::awaitRows): false once a stop has
  // stopped the listing, or the person stopped it at the pause (q, or Ctrl-C read as a
  // key); the listing then acts on the stop. At the pause the wait is in the stop table's
  // kPaused phase.
  bool awaitRows() {
    if (!pager_ || !pager_->paused()) return wait_.awaitRows();
    return awaitRowsAtPause();
  }
  // A stop: nothing more of the table is shown. The caller drops its own block first.
  void drop() {
    if (pager_) pager_->drop();
  }
  // The fetch failed with `reason` (in the failure format of `what`), once the caller has
  // handed the pager every row it holds. While the pager pages, and no stop came, it keeps
  // the rows received and pages on; the failure is written after them, once the person
  // reaches it or presses q. That is now where the connection is broken or `closing` (the
  // connection is to be closed), else in finish(). Returns false when it keeps nothing:
  // the caller writes the failure.
  bool afterFailure(bool stopped, bool closing, const char* what, const std::string& reason);
  // Once the server's part has ended: the rest of the table, page by page, then a failure
  // kept by afterFailure. Returns true when the person stopped it (q, Ctrl-C; SIGTERM and
  // SIGHUP too, and the program then ends as after a statement) and no failure was kept.
  // Nothing is cancelled: the server has finished.
  bool finish();
  // True while rows that arrived wait to be shown.
  bool holdsRows() const { return pager_ && pager_->paused(); }

  // Writes a kept failure that finish() has not written.
  ~ListingPager();

 private:
  enum class AtPause { kGoOn, kRows, kStop };
  bool awaitRowsAtPause();
  AtPause waitAtPause();
  void writeKeptFailure();

  const Console& console_;
  PGconn* conn_;
  StatementWait& wait_;
  std::optional<Pager> pager_;
  bool failure_kept_ = false;
  const char* failure_what_ = nullptr;
  std::string failure_reason_;
};

#endif  // PGMENU_SESSION_LISTING_PAGER_H_
