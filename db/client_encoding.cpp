#include "db/client_encoding.h"

#include <libpq-fe.h>

#include <cctype>
#include <cstring>

namespace {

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

std::string sqlAsciiSessionStatement(const DbConnection& connection,
                                     const ConnectionSettings& settings) {
  PGconn* conn = connection.get();
  if (conn == nullptr || settings.startup_encoding.empty()) return {};
  const char* database = PQparameterStatus(conn, "server_encoding");
  if (database == nullptr || std::strcmp(database, "SQL_ASCII") != 0 ||
      std::strcmp(pg_encoding_to_char(PQclientEncoding(conn)), "SQL_ASCII") == 0) {
    return {};
  }
  return "SET client_encoding TO 'SQL_ASCII'";
}

bool refusesClientEncoding(const std::string& reason, const std::string& encoding) {
  if (encoding.empty() || !holdsWord(reason, encoding.c_str())) return false;
  // libpq numbers PostgreSQL's encodings from 0 on. A number it names none for is passed
  // over: past the last, or one that a later libpq dropped (libpq 19 has no MULE_INTERNAL,
  // number 7, and names LATIN1 and the rest after it all the same).
  constexpr int kEncodingNumbers = 64;
  for (int number = 0; number < kEncodingNumbers; ++number) {
    const char* name = pg_encoding_to_char(number);
    if (name == nullptr || *name == '\0' || name == encoding) continue;
    if (holdsWord(reason, name)) return true;
  }
  return false;
}
