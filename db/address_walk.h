#ifndef PGMENU_DB_ADDRESS_WALK_H_
#define PGMENU_DB_ADDRESS_WALK_H_

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"

// A connect with a time-out walks the list of servers itself, one address at a time, so
// that each address has its own time-out: libpq's pollable connect applies none and has no
// call to move on to the next address. These are the walk (walkAddresses), its settings
// and its steps, and the lookup of a service's host names ahead of libpq's own walk.

// Every libpq option that a connect would use, with its value, in libpq's order: those of
// the connection string, then, where it leaves one unset, the service's, the
// environment's and libpq's defaults, as libpq fills them. Options without a value are
// left out.
using ConnectOptions = std::vector<std::pair<std::string, std::string>>;

// The items of one of libpq's comma-separated lists (host, hostaddr, port): split at every
// comma, with no escape; "" is one empty entry.
std::vector<std::string> commaList(const std::string& text);

// Appends `keyword`='`value`' to the connection string `out`, a blank before it where
// `out` holds something, a single quote or a backslash in the value escaped.
void appendQuoted(std::string& out, const std::string& keyword, const std::string& value);

// The options of a connect with `conninfo`; false when libpq cannot parse it.
bool effectiveOptions(const std::string& conninfo, ConnectOptions& options);

// The value of `keyword` in `options`, or an empty text.
std::string optionValue(const ConnectOptions& options, const char* keyword);

// One entry of the list: the host, hostaddr and port given at its place, each possibly
// empty (libpq's default then fills it).
struct HostEntry {
  std::string host;
  std::string hostaddr;
  std::string port;
};

// The entries of `options`' host, hostaddr and port lists, as libpq pairs them: by place,
// one port for all when only one is given. False when the lists do not pair up; libpq's
// own connect then reports that.
bool hostEntries(const ConnectOptions& options, std::vector<HostEntry>& entries);

// Whether `host` names a Unix-domain socket's directory (or an abstract socket) rather
// than a server to look up.
bool isSocketPath(const std::string& host);

// The connection string of one attempt: every option of `options`, with host, hostaddr
// and port those of `target` and target_session_attrs `session_attrs`. An empty value is
// written as '', so that libpq fills it with its built-in default, not with the
// environment's.
std::string attemptConninfo(const ConnectOptions& options, const HostEntry& target,
                            const std::string& session_attrs);

// The passes over the list for target_session_attrs `wanted`, each the value one attempt
// asks for: prefer-standby first takes only a standby, then any server; every other value
// is one pass of its own.
std::vector<std::string> sessionAttrPasses(const std::string& wanted);

// The text libpq's blocking connect gives for an address that timed out: "connection to
// server at ... failed: timeout expired", naming the host (and its address, where the
// host is a name), the port, or the socket.
std::string timeoutReason(const std::string& host, const std::string& hostaddr,
                          const std::string& port);

// The text of a lookup of `host` that had no answer within the connect time-out of
// `seconds`, with its line end.
std::string lookupTimeoutReason(const std::string& host, long seconds);

// A failed attempt's text as libpq gives it at the verbose error verbosity, read: `shown`
// is the text at the usual verbosity (each server message without its SQLSTATE and its
// LOCATION line), `code` the SQLSTATE of the last server message that carries one, or an
// empty text where libpq made the failure itself. The code is read by its place, right
// after the severity ("FATAL:  28P01: ..."), since the severity word follows the server's
// lc_messages; an attempt may hold two server messages (sslmode=prefer retries without
// TLS after a refusal).
struct AttemptFailure {
  std::string shown;
  std::string code;
};
AttemptFailure readAttemptFailure(const std::string& verbose_text);

// One attempt of a list in the order made: the address tried and, where pgmenu looked it
// up, the host name it was found under (empty otherwise).
struct TriedAddress {
  std::string hostaddr;
  std::string name;
};

// `text`, the reasons of failed attempts, with each looked-up address named as libpq names
// the addresses of its own lookups: "connection to server at \"name\" (address)". libpq
// names an address that it was given alone. Each reason's first quoted text before its
// server message is matched to the next attempt of `tried` with that address.
std::string withHostNames(const std::string& text, const std::vector<TriedAddress>& tried);

// connect_timeout's text as libpq reads it, in seconds, or 0 for none.
long connectTimeoutSeconds(const std::string& value);

// Looks up through `wait` each host name that libpq would look up itself for `conninfo`
// (one a service's host= names, with no hostaddr beside it), and adds to `conninfo` the
// lists that make libpq try each address found in turn, under its name: host and hostaddr
// side by side, and the port of each. libpq's own lookup would block, and no stop would be
// heard meanwhile. `deadline` is set to the connect's (connect_timeout from now, or none).
// `tried` holds the addresses in the order libpq tries them, each looked up with its name.
// Returns false with `reason` when no host is left to try, or the deadline passed. The
// lookups run on a thread (db/name_lookup.h) that calls `wake` once done.
bool lookUpHostNames(std::string& conninfo, void (*wake)(), const ConnectWait& wait,
                     std::chrono::steady_clock::time_point& deadline,
                     std::vector<TriedAddress>& tried, std::string& reason);

// Walks the list of `entries` (of `options`) address by address, each with `seconds` of
// its own, over every pass that target_session_attrs asks for, until one is connected into
// `connection`, or an address ends the walk where libpq's own would end it: at a server's
// refusal of the login, but not at one that cannot take connections now (57P03), nor at an
// address that does not answer or is not the server target_session_attrs asks for. A host
// name is looked up through `wait` where `wake` is given (db/name_lookup.h), blocking
// otherwise. Otherwise `reason` holds each address's reason, in order, or once the
// refusal of settings that fail every address alike.
bool walkAddresses(DbConnection& connection, const ConnectOptions& options,
                   std::vector<HostEntry> entries, long seconds, const NoticeSink& notices,
                   const ConnectWait& wait, void (*wake)(), std::string& reason);

#endif  // PGMENU_DB_ADDRESS_WALK_H_
