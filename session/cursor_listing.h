#ifndef PGMENU_SESSION_CURSOR_LISTING_H_
#define PGMENU_SESSION_CURSOR_LISTING_H_

#include <libpq-fe.h>

#include <cstddef>
#include <string>

#include "console/output_buffer.h"
#include "db/connection.h"
#include "db/owners.h"
#include "session/session.h"
#include "session/statement_wait.h"

// How long a listing stopped while its rows flow, in its own transaction, reads on unshown
// for the fetch's end, before it closes the connection instead. Within it, a listing whose
// server has finished (its rest in the socket buffers, or a pager's read-ahead) ends in
// ROLLBACK with the connection kept: on loopback a few megabytes, at 1 MB/s what is in
// flight.
constexpr int kDrainMilliseconds = 200;

// Column width of the listing's table, in terminal columns.
constexpr std::size_t kListingColumnWidth = 15;

// The listing's pager (session/listing_pager.h): the showing of its table page by page at a
// terminal, which does nothing where there is none. The listing asks it for the waits of
// its rows, so that the keys are answered while they arrive. Its hooks are called on every
// result, single rows included: they are plain calls, inlined, that cost a test when no
// pager is on.
class ListingPager;

// The listing's own texts, which the menu gives: the names its failures take ("<name>
// failed: <reason>") and its lines, each ending with a line end.
struct ListingTexts {
  const char* begin_failed;
  const char* declare_failed;
  const char* fetch_failed;
  const char* close_failed;
  const char* end_failed;
  const char* rollback_failed;
  const char* sending_failed;       // libpq refused to send the statements.
  const char* ending_failed;        // libpq refused to leave pipeline mode.
  const char* writing_failed;       // The output could not be written.
  const char* row_mode_failed;      // libpq refused the row mode (a name, then its reason).
  const char* row_mode_reason;      //
  const char* awaiting;             // Before the statement whose result a broken link cut.
  const char* end_rolled_back;      // The reason of an END that rolled back.
  const char* stopped_finished;     // Stopped once the fetch's end was read.
  const char* stopped_rolled_back;  // Stopped before it: nothing of its transaction commits.
  const char* skipping;             // Stopped inside the person's transaction.
  const char* closed;               // The connection was closed.
};

// How a listing left the connection.
enum class ListingEnd {
  kKept,          // The connection is kept; everything was said.
  kClosedToStop,  // Stopped before the fetch's end, its rest too long to read: the
                  // connection was closed, so that nothing of the listing's transaction
                  // commits, and texts.stopped_rolled_back said. It is to be opened again
                  // (unless the program is to end), and the person told.
  kClosed,        // Closed after a failure, which was said, as was the closing.
};

// A listing: "DECLARE myportal CURSOR FOR <query>", "FETCH ALL in myportal" and "CLOSE
// myportal", inside a transaction of its own ("BEGIN" first; "END" once every row has been
// read) or inside the person's (neither). It owns the wait of its statements, and tracks
// its pipeline's results by what it has read: the server runs those statements, then END,
// ROLLBACK or nothing (after a close), and no other.
//
// In its own transaction the listing commits only if the fetch's end was read before any
// stop. A stop before the first row cancels; one once rows have come (the cancel missed,
// or the rows flow, or a pager holds them) reads on unshown for kDrainMilliseconds: the
// fetch's end within it gives ROLLBACK with the connection kept, else the connection is
// closed. A stop after the fetch's end only stops the showing. Inside the person's
// transaction a stop cancels and the rest is read unshown; a further Ctrl-C closes the
// connection.
class CursorListing {
 public:
  // Before it, the session must be ready to send (Session::readyToSend).
  CursorListing(Session& session, const ListingTexts& texts)
      : session_(session), texts_(texts), wait_(session) {}
  CursorListing(const CursorListing&) = delete;
  CursorListing& operator=(const CursorListing&) = delete;

  // Lists the rows of `declaration` to the session's output, through the listing's pager
  // (session/listing_pager.h): column names, an empty line and one line per row, each value
  // left-aligned in kListingColumnWidth terminal columns. Every failure and every stop is
  // said on the error stream. While the rows arrive, notices go first through the output,
  // then back to the session's own way.
  ListingEnd run(const char* declaration);

 private:
  // As run(declaration), through `pages`, the notices going back to `session_notices`.
  ListingEnd run(const char* declaration, ListingPager& pages, const NoticeSink& session_notices);

  // Where the fetch's results stand, by what has been read of them.
  enum class Fetch {
    kRows,     // Its rows are being read, or none yet.
    kEndRead,  // Its end (PGRES_TUPLES_OK) has been read.
    kFailed,   // A failure came in place of its end.
  };
  // How the fetch's reading ended.
  enum class Received {
    kEnded,          // Its end was read before any stop.
    kStoppedAtEnd,   // A stop came with its end already read: the showing stopped.
    kStoppedRead,    // A stop came before its end; the end came within the drain.
    kStoppedCut,     // A stop came before its end, which did not come within the drain.
    kStoppedFailed,  // A stop came before its end; the fetch failed after it (failure_).
    kSkipped,        // Inside the person's transaction, its rest was read unshown (said).
    kFailed,         // It failed, not by a stop after rows (said).
    kGivenUp,        // Inside the person's transaction, a further Ctrl-C gave up its rest.
    kUnfit,          // An answer unfit for the pipeline came (said).
  };
  enum class Unshown { kEnd, kFailure, kDeadline, kGivenUp };

  // Reads the fetch's results and prints the table as the rows arrive, up to the fetch's
  // end, its failure or a stop, and acts on the stop (afterStop).
  Received receive(ListingPager& pages, bool own_transaction, const NoticeSink& session_notices);
  // After a stop once rows have come: the rest is read unshown, for kDrainMilliseconds in
  // the listing's own transaction, to its end inside the person's.
  Received afterStop(bool own_transaction);
  // Reads the fetch's results without showing them, until its end, a failure, a further
  // Ctrl-C that gives it up, or `deadline`.
  Unshown readUnshown(Deadline deadline);
  // Closes the connection after a failure that was said, and says so.
  ListingEnd closeAfterFailure(bool inside_transaction);
  // Shows the rest of the table, unless `stopped`; says where it was stopped.
  ListingEnd finishShowing(ListingPager& pages, bool stopped);
  // Sends END once every row is in hand, shows the rest, and judges END.
  ListingEnd commit(ListingPager& pages, bool stopped);
  // Ends the listing's transaction with ROLLBACK; `say`: with the stopped line.
  ListingEnd rollBack(bool say);

  Session& session_;
  const ListingTexts& texts_;
  StatementWait wait_;
  Fetch fetch_ = Fetch::kRows;
  PgResult failure_;
  bool taken_at_end_ = false;  // A stop had been taken when the fetch's reading ended.
};

#endif  // PGMENU_SESSION_CURSOR_LISTING_H_
