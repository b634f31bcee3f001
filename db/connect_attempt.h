#ifndef PGMENU_DB_CONNECT_ATTEMPT_H_
#define PGMENU_DB_CONNECT_ATTEMPT_H_

#include <chrono>
#include <string>

#include "db/connection.h"
#include "db/owners.h"

// One attempt of a connect: libpq's pollable connect on one connection string, polled
// while the caller's wait waits for the socket. openConnection makes one; the address walk
// (db/address_walk.h) one for each address.

// How one attempt ended.
enum class Attempt { kConnected, kFailed, kTimedOut };

// What an attempt that did not connect leaves to tell: whether libpq gave up inside
// PQconnectStart, before any poll (for settings it refuses, or for an address that cannot
// be reached at all), and whether the server had answered before it failed.
struct AttemptProgress {
  bool failed_at_start = false;
  bool answered = false;
};

// Starts a connect with `conninfo` into `conn` and polls it, `wait` waiting for the
// socket, until it is made, fails or `deadline` passes. `verbose`: the connect's errors
// come at the verbose error verbosity, with the server's SQLSTATE in them (readAttemptFailure
// reads it); its notices still reach `notices` in the usual form, and a connection made is
// set back to the default verbosity.
Attempt attemptConnect(const std::string& conninfo, const NoticeSink& notices,
                       const ConnectWait& wait, std::chrono::steady_clock::time_point deadline,
                       bool verbose, PgConn& conn, AttemptProgress& progress);

// The reason of a failed attempt on `conn`, with its line end.
std::string failureOf(const PgConn& conn);

#endif  // PGMENU_DB_CONNECT_ATTEMPT_H_
