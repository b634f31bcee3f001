#include "db/connection.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "db/libpq_symbols.h"

namespace {

// The value of the variable `name`, or null when it is unset or empty.
const char* variable(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? text : nullptr;
}

void setFromEnvironment(std::string& value, const char* name) {
  if (const char* text = variable(name)) value = text;
}

void appendQuoted(std::string& out, const char* keyword, const std::string& value) {
  if (!out.empty()) out += ' ';
  out += keyword;
  out += "='";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
}

// The value of the connection option `keyword` as libpq has it for `conn` (from the
// connection string, the environment or a service), or an empty text.
std::string optionOf(PGconn* conn, const char* keyword) {
  std::string value;
  if (PQconninfoOption* options = PQconninfo(conn)) {
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
      if (std::strcmp(o->keyword, keyword) == 0 && o->val != nullptr) value = o->val;
    }
    PQconninfoFree(options);
  }
  return value;
}

// True when `name` stands in `text` at `at` as a word of its own: no letter, digit or
// underscore just before or after it ("LATIN1" is not in "LATIN10").
bool wordAt(const std::string& text, std::size_t at, std::size_t length) {
  const auto part = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  };
  return (at == 0 || !part(text[at - 1])) &&
         (at + length == text.size() || !part(text[at + length]));
}

bool holdsWord(const std::string& text, const char* word) {
  const std::size_t length = std::strlen(word);
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    if (wordAt(text, at, length)) return true;
  }
  return false;
}

}  // namespace

ConnectionSettings settingsFromEnvironment() {
  ConnectionSettings settings;
  // libpq reads the service file itself; what the environment sets goes into the
  // connection string and so wins over the service.
  if (variable("PGSERVICE") != nullptr) {
    settings = {"", "", "", "", "", true};
  } else if (std::getenv("PGSERVICE") != nullptr) {
    // libpq would look for a service named "" and fail the connect.
    removeLibpqVariable("PGSERVICE");
  }
  setFromEnvironment(settings.hostaddr, "PGHOSTADDR");
  setFromEnvironment(settings.port, "PGPORT");
  setFromEnvironment(settings.dbname, "PGDATABASE");
  setFromEnvironment(settings.user, "PGUSER");
  setFromEnvironment(settings.password, "PGPASSWORD");
  return settings;
}

std::string buildConnectionString(const ConnectionSettings& settings) {
  const std::pair<const char*, const std::string*> values[] = {
      {"hostaddr", &settings.hostaddr}, {"port", &settings.port},
      {"dbname", &settings.dbname},     {"user", &settings.user},
      {"password", &settings.password},
  };
  std::string out;
  for (const auto& [keyword, value] : values) {
    if (!settings.service || !value->empty()) appendQuoted(out, keyword, *value);
  }
  // The server shows this name unless PGAPPNAME or the service gives another.
  appendQuoted(out, "fallback_application_name", "pgmenu");
  if (!settings.terminal_encoding.empty()) {
    appendQuoted(out, "client_encoding", settings.terminal_encoding);
  }
  return out;
}

std::string startupClientEncoding(const char* terminal_encoding) {
  if (terminal_encoding == nullptr || *terminal_encoding == '\0' ||
      std::strcmp(terminal_encoding, "SQL_ASCII") == 0) {
    return {};
  }
  bool chosen = false;
  if (PQconninfoOption* defaults = PQconndefaults()) {
    for (const PQconninfoOption* o = defaults; o->keyword != nullptr; ++o) {
      if (std::strcmp(o->keyword, "client_encoding") == 0 && o->val != nullptr && *o->val != '\0') {
        chosen = true;
      }
    }
    PQconninfoFree(defaults);
  }
  return chosen ? std::string() : std::string(terminal_encoding);
}

std::chrono::steady_clock::time_point connectDeadline(PGconn* conn) {
  using std::chrono::steady_clock;
  // A value that is no number counts as none.
  long seconds = std::strtol(optionOf(conn, "connect_timeout").c_str(), nullptr, 10);
  if (seconds <= 0) return steady_clock::time_point::max();
  // As libpq: a time-out of one second would end attempts that had barely begun. A day at
  // most, so that the sum below stays in range.
  constexpr long kDay = 24L * 3600L;
  if (seconds < 2) seconds = 2;
  if (seconds > kDay) seconds = kDay;
  return steady_clock::now() + std::chrono::seconds(seconds);
}

bool openConnection(DbConnection& connection, const ConnectionSettings& settings,
                    const NoticeSink& notices, std::string& reason, const ConnectWait& wait) {
  closeConnection(connection);
  // Without an address libpq would quietly pick a local socket or PGHOST instead. A service
  // chooses the server itself, as it does for any libpq program.
  if (settings.hostaddr.empty() && !settings.service) {
    reason = "no server address configured; set PGHOSTADDR\n";
    return false;
  }
  connection.reset(PQconnectStart(buildConnectionString(settings).c_str()));
  PGconn* conn = connection.get();
  if (conn == nullptr) {
    reason = "out of memory\n";
    return false;
  }
  // Set before the handshake runs, so that a notice sent during it (a warning after the
  // authentication) takes the same way as every later one.
  PQsetNoticeProcessor(conn, notices.processor, notices.arg);
  const auto deadline = connectDeadline(conn);
  // Before the first poll the socket counts as ready for writing.
  PostgresPollingStatusType polled =
      PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (polled == PGRES_POLLING_READING || polled == PGRES_POLLING_WRITING) {
    if (!wait(PQsocket(conn), polled == PGRES_POLLING_WRITING, deadline)) {
      reason = "timeout expired\n";
      closeConnection(connection);
      return false;
    }
    polled = PQconnectPoll(conn);
  }
  if (PQstatus(conn) == CONNECTION_OK) return true;
  reason = PQerrorMessage(conn);
  closeConnection(connection);
  return false;
}

std::string sqlAsciiSessionStatement(const DbConnection& connection,
                                     const ConnectionSettings& settings) {
  PGconn* conn = connection.get();
  if (conn == nullptr || settings.terminal_encoding.empty()) return {};
  const char* database = PQparameterStatus(conn, "server_encoding");
  if (database == nullptr || std::strcmp(database, "SQL_ASCII") != 0 ||
      std::strcmp(pg_encoding_to_char(PQclientEncoding(conn)), "SQL_ASCII") == 0) {
    return {};
  }
  return "SET client_encoding TO 'SQL_ASCII'";
}

bool refusesClientEncoding(const std::string& reason, const std::string& encoding) {
  if (encoding.empty() || !holdsWord(reason, encoding.c_str())) return false;
  // libpq numbers PostgreSQL's encodings from 0 on, and names none past the last.
  for (int number = 0;; ++number) {
    const char* name = pg_encoding_to_char(number);
    if (name == nullptr || *name == '\0') return false;
    if (name != encoding && holdsWord(reason, name)) return true;
  }
}

bool openSession(DbConnection& connection, const ConnectionSettings& settings,
                 const NoticeSink& notices, std::string& reason, const ConnectWait& wait,
                 bool& encoding_refused) {
  encoding_refused = false;
  if (openConnection(connection, settings, notices, reason, wait)) return true;
  if (!refusesClientEncoding(reason, settings.terminal_encoding)) return false;
  ConnectionSettings without = settings;
  without.terminal_encoding.clear();
  encoding_refused = true;
  return openConnection(connection, without, notices, reason, wait);
}

bool transactionOpen(const DbConnection& connection) {
  const PGTransactionStatusType status = PQtransactionStatus(connection.get());
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

void closeConnection(DbConnection& connection) { connection.reset(); }
