#ifndef PGMENU_MENU_LISTING_PAGER_H_
#define PGMENU_MENU_LISTING_PAGER_H_

#include <libpq-fe.h>

#include <optional>

#include "console/console.h"
#include "console/output_buffer.h"
#include "display/pager.h"
#include "session/cursor_listing.h"
#include "session/statement_wait.h"

// The pager of a listing at a terminal (display/pager.h), where paging is wanted
// (pagingWanted), and the waits it needs. While the pager pauses, the keys are answered
// and the rows go on arriving into memory, up to the pager's bound: most listings so end
// on the server while the person reads their first page. At the bound no more is read
// from the server until the person goes on. Elsewhere it does nothing, and the listing
// writes as it would without it.
class ListingPager : public ListingPages {
 public:
  ListingPager(const Console& console, PGconn* conn, StatementWait& wait);

  bool on() const { return pager_.has_value(); }

  // The listing's block `out` writes through the pager from now on.
  void attach(OutputBuffer& out) override;
  // After a result's rows have been appended to `out`: while the pager pages, it takes
  // them now.
  void afterRows(OutputBuffer& out) override {
    if (pager_ && pager_->paging()) out.flush();
  }
  // The wait for the fetch's next rows (as StatementWait::awaitRows): false once a stop has
  // stopped the listing. q or Ctrl-C at the pause stops the listing as Ctrl-C does while it
  // runs.
  bool awaitRows() override {
    if (!pager_ || !pager_->paused()) return wait_.awaitRows();
    return awaitRowsAtPause();
  }
  // A stop: nothing more of the table is shown. The caller drops its own block first.
  void drop() override {
    if (pager_) pager_->drop();
  }
  // The fetch failed: what arrived before is shown whole, or nothing when `stopped`.
  void afterFailure(bool stopped) override;
  // Once the server's part has ended: the rest of the table, page by page. Returns true
  // when the person stopped it (q, Ctrl-C; SIGTERM and SIGHUP too, and the program then
  // ends as after a statement). Nothing is cancelled: the server has finished.
  bool finish() override;
  bool holdsRows() const override { return pager_ && pager_->paused(); }

 private:
  bool awaitRowsAtPause();

  const Console& console_;
  PGconn* conn_;
  StatementWait& wait_;
  std::optional<Pager> pager_;
};

#endif  // PGMENU_MENU_LISTING_PAGER_H_
