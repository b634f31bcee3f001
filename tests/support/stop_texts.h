/*
 * Holds the expected messages as constants, so that tests can compare pgmenu's output with one
 * shared wording. Each ends in a newline, so a match on it covers the line end too.
 */
#ifndef PGMENU_TESTS_SUPPORT_STOP_TEXTS_H_
#define PGMENU_TESTS_SUPPORT_STOP_TEXTS_H_

// What pgmenu says of a stopped listing, each on a line of its own.
inline constexpr char kStoppedFinished[] =
    "The listing was stopped before its end; the server had finished it.\n";
inline constexpr char kStoppedRolledBack[] =
    "The listing was stopped before its end; nothing of its transaction was committed.\n";
inline constexpr char kReopened[] =
    "The connection was closed to stop the server, and opened again; what the session had set "
    "(SET, temporary tables) is gone.\n";
inline constexpr char kClosed[] = "The connection was closed.\n";
inline constexpr char kSkippingRest[] =
    "The server goes on sending; the rest of the listing is skipped. Ctrl-C again closes the "
    "connection and rolls the transaction back.\n";
// Starts in lower case, unlike the others, so a search for it also matches at the end of a longer
// line.
inline constexpr char kRolledBack[] =
    "the open transaction was rolled back; nothing of it was committed\n";

#endif  // PGMENU_TESTS_SUPPORT_STOP_TEXTS_H_
