/*
 * Builds a cursor declaration from a fixed prefix and the typed query, runs it as a listing, and
 * restores the connection if stopping the listing cost it. Control passes from the prompt to the
 * session's readiness check, then to the listing, whose end value alone decides whether to
 * reconnect.
 */
#include "menu/cursor_query.h"

#include <cstring>

#include "console/stop_events.h"
#include "menu/connect_dialogue.h"
#include "menu/statement_prompt.h"
#include "session/cursor_listing.h"

// sizeof counts the closing NUL: 29 - 1 = 28.
static_assert(kCursorPrefixLength == 28, "the query is read at offset 28");

namespace {

constexpr char kDeclareFailed[] = "DECLARE CURSOR";
constexpr char kReopened[] =
    "The connection was closed to stop the server, and opened again; what the session had set "
    "(SET, temporary tables) is gone.\n";
constexpr char kClosed[] = "The connection was closed.\n";

// Matched by position, so a swap would compile and print the wrong text. The "awaiting" text
// leaves its parenthesis open; the listing appends the statement and ")".
constexpr ListingTexts kTexts = {
    "BEGIN command",
    kDeclareFailed,
    "FETCH ALL",
    "CLOSE command",
    "END command",
    "ROLLBACK command",
    "Sending the listing",
    "Ending the listing",
    "Writing the listing",
    "Choosing the row mode",
    "libpq refused it; the rows are received all at once\n",
    "The listing (awaiting the result of ",
    "the transaction was rolled back",
    "The listing was stopped before its end; the server had finished it.\n",
    "The listing was stopped before its end; nothing of its transaction was committed.\n",
    "The server goes on sending; the rest of the listing is skipped. Ctrl-C again closes the "
    "connection and rolls the transaction back.\n",
    kClosed,
};

}  // namespace

void runCursorQuery(Session& session, StatementBuffer& buffer, const ConnectionSettings& settings) {
  const Console& console = session.console();
  buffer.clear();
  // The + 1 copies the NUL too; the query is then stored from offset 28 on.
  std::memcpy(buffer.data, kCursorPrefix, kCursorPrefixLength + 1);
  if (!promptForStatement(console, "\nEnter the SELECT query: ", buffer, kCursorPrefixLength,
                          kDeclareFailed, "query")) {
    return;
  }

  if (!session.readyToSend()) return;
  ListingEnd end = ListingEnd::kKept;
  {
    // From the first statement sent to the last result read, a stop request cancels, or
    // (while rows arrive) stops the listing as CursorListing says.
    CursorListing listing(session, kTexts);
    // The listing is destroyed at the end of this block, before the session can be opened again.
    end = listing.run(buffer.data);
  }
  // kClosed returns here as well: a connection closed after a failure is not reopened.
  if (end != ListingEnd::kClosedToStop) return;
  // An ending signal ends the program once the listing is over, without opening again.
  if (endSignal() != 0) {
    writeMessage(console, kClosed);
    return;
  }
  writeMessage(console, kReopened);
  // The result can be dropped: a failure has been reported by then, and the menu goes on
  // unconnected.
  reopenConnection(session, settings);
}
