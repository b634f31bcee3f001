#include "db/address_walk.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>

#include "db/connect_attempt.h"
#include "db/name_lookup.h"

namespace {

using OptionList = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

}  // namespace

std::vector<std::string> commaList(const std::string& text) {
  std::vector<std::string> items(1);
  for (char c : text) {
    if (c == ',') {
      items.emplace_back();
    } else {
      items.back() += c;
    }
  }
  return items;
}

void appendQuoted(std::string& out, const std::string& keyword, const std::string& value) {
  if (!out.empty()) out += ' ';
  out += keyword;
  out += "='";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
}

bool effectiveOptions(const std::string& conninfo, ConnectOptions& options) {
  options.clear();
  char* error = nullptr;
  const OptionList given(PQconninfoParse(conninfo.c_str(), &error), PQconninfoFree);
  PQfreemem(error);
  if (!given) return false;
  // PQconndefaults fills as a connect does: the service named by PGSERVICE, then each
  // option's variable, then libpq's built-in value.
  const OptionList defaults(PQconndefaults(), PQconninfoFree);
  for (const PQconninfoOption* o = given.get(); o->keyword != nullptr; ++o) {
    const char* value = o->val;
    for (const PQconninfoOption* d = defaults.get();
         value == nullptr && d != nullptr && d->keyword != nullptr; ++d) {
      if (std::strcmp(d->keyword, o->keyword) == 0) value = d->val;
    }
    if (value != nullptr) options.emplace_back(o->keyword, value);
  }
  return true;
}

std::string optionValue(const ConnectOptions& options, const char* keyword) {
  for (const auto& [name, value] : options) {
    if (name == keyword) return value;
  }
  return {};
}

bool hostEntries(const ConnectOptions& options, std::vector<HostEntry>& entries) {
  entries.clear();
  const std::string host = optionValue(options, "host");
  const std::string hostaddr = optionValue(options, "hostaddr");
  const std::string port = optionValue(options, "port");
  const std::vector<std::string> hosts = commaList(host);
  const std::vector<std::string> addresses = commaList(hostaddr);
  const std::vector<std::string> ports = commaList(port);
  // As libpq counts: the addresses where any are given, else the hosts.
  const std::size_t count = !hostaddr.empty() ? addresses.size() : hosts.size();
  if (!host.empty() && !hostaddr.empty() && hosts.size() != count) return false;
  if (!port.empty() && ports.size() != 1 && ports.size() != count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    HostEntry entry;
    if (!host.empty()) entry.host = hosts[i];
    if (!hostaddr.empty()) entry.hostaddr = addresses[i];
    entry.port = ports.size() == 1 ? ports[0] : ports[i];
    entries.push_back(entry);
  }
  return true;
}

bool isSocketPath(const std::string& host) {
  if (host.empty()) return false;
#ifdef _WIN32
  // A drive's path, as libpq takes one on Windows.
  if (host[0] == '\\' ||
      (host.size() > 2 && host[1] == ':' && (host[2] == '\\' || host[2] == '/'))) {
    return true;
  }
#endif
  return host[0] == '/' || host[0] == '@';
}

std::string attemptConninfo(const ConnectOptions& options, const HostEntry& target,
                            const std::string& session_attrs) {
  std::string out;
  for (const auto& [keyword, value] : options) {
    if (keyword == "host" || keyword == "hostaddr" || keyword == "port" ||
        keyword == "target_session_attrs") {
      continue;
    }
    appendQuoted(out, keyword, value);
  }
  appendQuoted(out, "host", target.host);
  appendQuoted(out, "hostaddr", target.hostaddr);
  appendQuoted(out, "port", target.port);
  appendQuoted(out, "target_session_attrs", session_attrs);
  return out;
}

std::vector<std::string> sessionAttrPasses(const std::string& wanted) {
  if (wanted == "prefer-standby") return {"standby", "any"};
  return {wanted.empty() ? "any" : wanted};
}

std::string timeoutReason(const std::string& host, const std::string& hostaddr,
                          const std::string& port) {
  if (hostaddr.empty() && isSocketPath(host)) {
    return "connection to server on socket \"" + host + "/.s.PGSQL." + port +
           "\" failed: timeout expired\n";
  }
  const std::string shown = !host.empty() ? host : hostaddr;
  std::string text = "connection to server at \"" + shown + "\"";
  if (!hostaddr.empty() && hostaddr != shown) text += " (" + hostaddr + ")";
  return text + ", port " + port + " failed: timeout expired\n";
}

std::string lookupTimeoutReason(const std::string& host, long seconds) {
  return "could not translate host name \"" + host +
         "\" to address: no answer within the connect time-out (" + std::to_string(seconds) +
         " s)\n";
}

namespace {

// The lines of `text`, each with its line end where it has one.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(from, next - from));
    from = next;
  }
  return lines;
}

// Where the SQLSTATE of a server message stands in `line`: right after the first ":  "
// (the severity's), five digits or capitals followed by ": ". npos where it holds none.
std::size_t codeAt(const std::string& line) {
  const std::size_t severity_end = line.find(":  ");
  if (severity_end == std::string::npos) return std::string::npos;
  const std::size_t code = severity_end + 3;
  if (code + 7 > line.size() || line.compare(code + 5, 2, ": ") != 0) return std::string::npos;
  for (std::size_t i = code; i < code + 5; ++i) {
    const char c = line[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return std::string::npos;
  }
  return code;
}

// True when `s` is "file:line": a name without blanks, a colon and digits.
bool isSourcePlace(const std::string& s) {
  const std::size_t colon = s.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == s.size()) return false;
  if (s.find(' ') != std::string::npos) return false;
  for (std::size_t i = colon + 1; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// True when `line` is the verbose form's source line: one word of a label (libpq
// translates it), ":  ", then "function, file:line" or "file:line".
bool isLocationLine(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  const std::size_t label_end = line.find(":  ");
  if (label_end == std::string::npos || label_end == 0) return false;
  const std::string label = line.substr(0, label_end);
  if (label.find_first_of(" \t:") != std::string::npos) return false;
  const std::string rest = line.substr(label_end + 3);
  const std::size_t comma = rest.find(", ");
  if (comma == std::string::npos) return isSourcePlace(rest);
  const std::string function = rest.substr(0, comma);
  return !function.empty() && function.find(' ') == std::string::npos &&
         isSourcePlace(rest.substr(comma + 2));
}

}  // namespace

AttemptFailure readAttemptFailure(const std::string& verbose_text) {
  AttemptFailure failure;
  bool in_server_message = false;
  for (std::string& line : linesOf(verbose_text)) {
    const std::size_t code = codeAt(line);
    if (code != std::string::npos) {
      failure.code = line.substr(code, 5);
      line.erase(code, 7);
      in_server_message = true;
    } else if (in_server_message && isLocationLine(line)) {
      continue;
    }
    failure.shown += line;
  }
  return failure;
}

std::string withHostNames(const std::string& text, const std::vector<TriedAddress>& tried) {
  std::string out;
  std::size_t next = 0;
  for (std::string& line : linesOf(text)) {
    const std::size_t open = line.find('"');
    const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    const std::size_t message = line.find(":  ");
    if (!tried.empty() && close != std::string::npos && line[0] != '\t' &&
        (message == std::string::npos || close < message)) {
      const std::string quoted = line.substr(open + 1, close - open - 1);
      for (std::size_t n = 0; n < tried.size(); ++n) {
        const std::size_t i = (next + n) % tried.size();
        if (tried[i].hostaddr != quoted) continue;
        next = i + 1;
        if (!tried[i].name.empty() && tried[i].name != quoted) {
          line.replace(open, close - open + 1, "\"" + tried[i].name + "\" (" + quoted + ")");
        }
        break;
      }
    }
    out += line;
  }
  return out;
}

namespace {

std::string joinList(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    text += items[i];
  }
  return text;
}

// The deadline `seconds` (connect_timeout's text) from now: none when it is unset, zero or
// no number.
std::chrono::steady_clock::time_point deadlineAfter(const std::string& seconds_text) {
  const long seconds = connectTimeoutSeconds(seconds_text);
  if (seconds == 0) return std::chrono::steady_clock::time_point::max();
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

// What lookUpHost gives for a lookup that the deadline ended.
constexpr const char* kLookupTimedOut = "timeout expired\n";

// True when libpq would look `host` up by name: not empty, and not a socket's directory.
bool isHostName(const std::string& host) { return !host.empty() && !isSocketPath(host); }

// The reasons of a walk's addresses, in order. Settings that libpq refuses (an unknown
// service, a value it does not take) fail every address alike, before any is tried
// (`refused_at_start`): that is said once.
std::string joined(const std::vector<std::string>& reasons, bool refused_at_start) {
  bool alike = refused_at_start && !reasons.empty();
  for (const std::string& r : reasons) alike = alike && r == reasons.front();
  if (alike) return reasons.front();
  std::string text;
  for (const std::string& r : reasons) text += r;
  return text;
}

// How a name's lookup waits: through the connect's wait, on the wake-up alone.
LookupWait lookupWaitOf(const ConnectWait& wait) {
  return [&wait](std::chrono::steady_clock::time_point until) { return wait(-1, false, until); };
}

// The addresses of `entry` to try, each as one attempt's host, hostaddr and port: the
// entry itself where it gives an address, a socket or nothing (libpq's default then), and
// one for each address of its host name otherwise. False, with `reason`, when the name
// resolves to none.
bool addressesOf(const HostEntry& entry, bool shuffled, std::mt19937& random,
                 const ConnectWait& wait, void (*wake)(), long seconds,
                 std::vector<HostEntry>& targets, std::string& reason) {
  targets.clear();
  if (!entry.hostaddr.empty() || entry.host.empty() || isSocketPath(entry.host)) {
    targets.push_back(entry);
    return true;
  }
  std::vector<std::string> addresses;
  // Through the one wait where it can be, so that a stop is heard during the lookup.
  if (wake != nullptr) {
    const LookupWait lookup_wait = lookupWaitOf(wait);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    if (!lookUpHost(entry.host, entry.port, wake, lookup_wait, deadline, addresses, reason)) {
      if (reason == kLookupTimedOut) reason = lookupTimeoutReason(entry.host, seconds);
      return false;
    }
  } else if (!resolveHostName(entry.host, addresses, reason, entry.port)) {
    return false;
  }
  if (shuffled) std::shuffle(addresses.begin(), addresses.end(), random);
  std::transform(addresses.begin(), addresses.end(), std::back_inserter(targets),
                 [&entry](const std::string& address) {
                   return HostEntry{entry.host, address, entry.port};
                 });
  return true;
}

// Whether libpq's own walk goes on to the next address after the failed attempt `conn`,
// whose text told `failure`: for a server that cannot take connections now (starting up,
// shutting down, in recovery: 57P03), for any other server refusal not; for a failure of
// libpq's own (no code), where the server had not answered yet, or had taken the login
// (a server that target_session_attrs does not take: the server's parameters came in),
// but not where libpq refused what the server answered (its certificate, the
// authentication it asked for).
bool goesOnAfter(const AttemptFailure& failure, const AttemptProgress& progress,
                 const PgConn& conn) {
  if (!failure.code.empty()) return failure.code == "57P03";
  return !progress.answered || PQparameterStatus(conn.get(), "server_version") != nullptr;
}

}  // namespace

long connectTimeoutSeconds(const std::string& value) {
  // A value that is no number counts as none.
  long seconds = std::strtol(value.c_str(), nullptr, 10);
  if (seconds <= 0) return 0;
  // As libpq: a time-out of one second would end attempts that had barely begun. A day at
  // most, so that a deadline from it stays in range.
  constexpr long kDay = 24L * 3600L;
  if (seconds < 2) seconds = 2;
  if (seconds > kDay) seconds = kDay;
  return seconds;
}

bool lookUpHostNames(std::string& conninfo, void (*wake)(), const ConnectWait& wait,
                     std::chrono::steady_clock::time_point& deadline,
                     std::vector<TriedAddress>& tried, std::string& reason) {
  ConnectOptions options;
  if (!effectiveOptions(conninfo, options)) return true;  // The connect reports it.
  const std::vector<std::string> hosts = commaList(optionValue(options, "host"));
  const std::vector<std::string> addresses = commaList(optionValue(options, "hostaddr"));
  const std::vector<std::string> ports = commaList(optionValue(options, "port"));
  deadline = deadlineAfter(optionValue(options, "connect_timeout"));

  const auto addressOf = [&](std::size_t i) {
    return addresses.size() == hosts.size() ? addresses[i] : std::string();
  };
  bool any_name = false;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    any_name = any_name || (addressOf(i).empty() && isHostName(hosts[i]));
  }
  // A hostaddr list that does not match the hosts is libpq's to refuse.
  if (!any_name || (addresses.size() > 1 && addresses.size() != hosts.size())) return true;

  const LookupWait lookup_wait = lookupWaitOf(wait);
  std::vector<std::string> to_hosts;
  std::vector<std::string> to_addresses;
  std::vector<std::string> to_ports;
  std::string failure;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const std::string port = ports.size() == hosts.size() ? ports[i] : ports[0];
    std::vector<std::string> found{addressOf(i)};
    if (found[0].empty() && isHostName(hosts[i]) &&
        !lookUpHost(hosts[i], port, wake, lookup_wait, deadline, found, failure)) {
      if (failure == kLookupTimedOut) {
        reason = lookupTimeoutReason(
            hosts[i], connectTimeoutSeconds(optionValue(options, "connect_timeout")));
        return false;
      }
      continue;  // As libpq: on to the next host.
    }
    const bool looked_up = addressOf(i).empty() && isHostName(hosts[i]);
    for (const std::string& address : found) {
      tried.push_back(TriedAddress{address, looked_up ? hosts[i] : ""});
      to_hosts.push_back(hosts[i]);
      to_addresses.push_back(address);
      to_ports.push_back(port);
    }
  }
  if (to_hosts.empty()) {
    reason = failure;
    return false;
  }
  appendQuoted(conninfo, "host", joinList(to_hosts));
  appendQuoted(conninfo, "hostaddr", joinList(to_addresses));
  appendQuoted(conninfo, "port", joinList(to_ports));
  return true;
}

bool walkAddresses(DbConnection& connection, const ConnectOptions& options,
                   std::vector<HostEntry> entries, long seconds, const NoticeSink& notices,
                   const ConnectWait& wait, void (*wake)(), std::string& reason) {
  std::mt19937 random{std::random_device{}()};
  // libpq 16 and later: hosts in random order, and each name's addresses too.
  const bool shuffled = optionValue(options, "load_balance_hosts") == "random";
  if (shuffled) std::shuffle(entries.begin(), entries.end(), random);
  std::vector<std::string> reasons;
  bool only_settings_refused = true;
  for (const std::string& session_attrs :
       sessionAttrPasses(optionValue(options, "target_session_attrs"))) {
    for (const HostEntry& entry : entries) {
      std::vector<HostEntry> targets;
      std::string lookup_failure;
      if (!addressesOf(entry, shuffled, random, wait, wake, seconds, targets, lookup_failure)) {
        reasons.push_back(lookup_failure);
        only_settings_refused = false;
        continue;
      }
      // libpq names an address it was given alone; one pgmenu looked up is named as libpq
      // names those of its own lookups.
      const bool looked_up =
          entry.hostaddr.empty() && !entry.host.empty() && !isSocketPath(entry.host);
      for (const HostEntry& target : targets) {
        PgConn conn;
        AttemptProgress progress;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        const Attempt attempt = attemptConnect(attemptConninfo(options, target, session_attrs),
                                               notices, wait, deadline, true, conn, progress);
        if (attempt == Attempt::kConnected) {
          connection.reset(conn.release());
          return true;
        }
        only_settings_refused = only_settings_refused && progress.failed_at_start;
        if (attempt == Attempt::kTimedOut) {
          reasons.push_back(
              timeoutReason(PQhost(conn.get()), PQhostaddr(conn.get()), PQport(conn.get())));
          continue;
        }
        const AttemptFailure failure = readAttemptFailure(failureOf(conn));
        reasons.push_back(withHostNames(
            failure.shown, {TriedAddress{target.hostaddr, looked_up ? target.host : ""}}));
        if (!goesOnAfter(failure, progress, conn)) {
          reason = joined(reasons, false);
          return false;
        }
      }
    }
  }
  reason = joined(reasons, only_settings_refused);
  return false;
}
