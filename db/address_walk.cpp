#include "db/address_walk.h"

#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <cstring>
#include <memory>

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

bool resolveHostName(const std::string& name, std::vector<std::string>& addresses,
                     std::string& reason) {
  addresses.clear();
#ifdef _WIN32
  // Windows' sockets need starting before their first use, which may come before libpq's.
  WSADATA started;
  if (WSAStartup(MAKEWORD(2, 2), &started) != 0) {
    reason = "could not translate host name \"" + name + "\" to address: cannot start sockets\n";
    return false;
  }
  const std::unique_ptr<WSADATA, int (*)(WSADATA*)> stop(&started,
                                                         [](WSADATA*) { return WSACleanup(); });
#endif
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (status != 0) {
    reason =
        "could not translate host name \"" + name + "\" to address: " + gai_strerror(status) + "\n";
    return false;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text, nullptr,
                    0, NI_NUMERICHOST) == 0) {
      addresses.emplace_back(text);
    }
  }
  freeaddrinfo(found);
  if (addresses.empty()) {
    reason = "could not translate host name \"" + name + "\" to address\n";
    return false;
  }
  return true;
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
