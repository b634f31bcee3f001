#ifndef PGMENU_DB_ADDRESS_WALK_H_
#define PGMENU_DB_ADDRESS_WALK_H_

#include <string>
#include <utility>
#include <vector>

// A connect with a time-out walks the list of servers itself, one address at a time, so
// that each address has its own time-out: libpq's pollable connect applies none and has no
// call to move on to the next address. These are the walk's settings and its steps.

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

// The addresses `name` resolves to, as numeric texts, in the resolver's order. False, with
// `reason` (its line end included) in libpq's words, when it resolves to none. The one
// place where pgmenu looks a name up; it blocks until the resolver answers.
bool resolveHostName(const std::string& name, std::vector<std::string>& addresses,
                     std::string& reason);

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

#endif  // PGMENU_DB_ADDRESS_WALK_H_
