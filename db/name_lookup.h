#ifndef PGMENU_DB_NAME_LOOKUP_H_
#define PGMENU_DB_NAME_LOOKUP_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The addresses `name` resolves to for `port` (getaddrinfo, as libpq asks it: any family,
// a stream socket; no port: any), as numeric texts, in the resolver's order. False, with
// `reason` (its line end included) in libpq's words, when it resolves to none. The one
// place where pgmenu looks a name up; it blocks until the resolver answers, so that a
// caller that must hear a stop meanwhile uses lookUpHost below.
bool resolveHostName(const std::string& name, std::vector<std::string>& addresses,
                     std::string& reason, const std::string& port = {});

// How a name lookup waits for its answer: until the lookup's thread wakes the wait (its
// `wake`), a stop request comes or `deadline` passes. Returns false once the deadline has
// passed; a stop may end the program inside it.
using LookupWait = std::function<bool(std::chrono::steady_clock::time_point deadline)>;

// Looks up the addresses of the server's host name `host` for `port` (resolveHostName),
// on a thread of its own with every signal blocked, while `wait` waits; the thread calls `wake`
// (safe from any thread) once the answer is in. Returns true with the numeric addresses in the
// order given. Otherwise `reason` holds why, with its line end: the lookup failed (as libpq words
// it), or the deadline passed first ("timeout expired"). A lookup given up is left to end on its
// own; nobody waits for it. Where no thread can be started, the lookup runs on the caller's.
bool lookUpHost(const std::string& host, const std::string& port, void (*wake)(),
                const LookupWait& wait, std::chrono::steady_clock::time_point deadline,
                std::vector<std::string>& addresses, std::string& reason);

#endif  // PGMENU_DB_NAME_LOOKUP_H_
