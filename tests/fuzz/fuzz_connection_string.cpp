// Builds the connection string from arbitrary setting values and has libpq parse it back:
// exactly the keywords written must come back, with exactly the values that went in, and
// the string must hold them in the order hostaddr, port, dbname, user, password,
// fallback_application_name. Without a service all five settings are written; with one,
// only those that are not empty.
#include <libpq-fe.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "input_model.h"

namespace {

// The keywords of a keyword/value string in the order written, read by the format's
// documented rules: keyword, '=', then a value in single quotes in which a backslash takes
// the next character as it is. Returns false when the text is not of that form.
bool keywordsInOrder(const std::string& conninfo, std::vector<std::string>& keywords,
                     std::vector<std::string>& values) {
  std::size_t at = 0;
  while (at < conninfo.size()) {
    if (conninfo[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t equals = conninfo.find('=', at);
    if (equals == std::string::npos || equals + 1 >= conninfo.size() ||
        conninfo[equals + 1] != '\'') {
      return false;
    }
    keywords.push_back(conninfo.substr(at, equals - at));
    std::string value;
    std::size_t i = equals + 2;
    for (; i < conninfo.size() && conninfo[i] != '\''; ++i) {
      if (conninfo[i] == '\\') ++i;
      if (i == conninfo.size()) return false;
      value += conninfo[i];
    }
    if (i == conninfo.size()) return false;
    values.push_back(value);
    at = i + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Five values separated by zero bytes (the environment cannot hold a zero byte in a
  // value); missing ones are empty. Anything after a fifth zero byte names a service.
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (int i = 0; i < 5; ++i) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    fields.push_back(start < input.size() ? input.substr(start, end - start) : "");
    start = end + 1;
  }
  const bool service = start < input.size();
  const ConnectionSettings settings{fields[0], fields[1], fields[2], fields[3], fields[4], service};
  const std::string conninfo = buildConnectionString(settings);

  const char* const names[] = {"hostaddr", "port", "dbname", "user", "password"};
  std::vector<std::string> expected_keywords;
  std::vector<std::string> expected_values;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (service && fields[i].empty()) continue;
    expected_keywords.emplace_back(names[i]);
    expected_values.push_back(fields[i]);
  }
  expected_keywords.emplace_back("fallback_application_name");
  expected_values.emplace_back("pgmenu");

  std::vector<std::string> keywords;
  std::vector<std::string> values;
  FUZZ_CHECK(keywordsInOrder(conninfo, keywords, values));
  FUZZ_CHECK(keywords == expected_keywords);
  FUZZ_CHECK(values == expected_values);

  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(conninfo.c_str(), &error), PQconninfoFree);
  if (error != nullptr) std::fprintf(stderr, "libpq: %s", error);
  PQfreemem(error);
  FUZZ_CHECK(options != nullptr);
  int set = 0;
  for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
    if (option->val == nullptr) continue;
    ++set;
    const std::string keyword = option->keyword;
    const std::string value = option->val;
    if (keyword == "hostaddr") {
      FUZZ_CHECK(value == settings.hostaddr);
    } else if (keyword == "port") {
      FUZZ_CHECK(value == settings.port);
    } else if (keyword == "dbname") {
      FUZZ_CHECK(value == settings.dbname);
    } else if (keyword == "user") {
      FUZZ_CHECK(value == settings.user);
    } else if (keyword == "password") {
      FUZZ_CHECK(value == settings.password);
    } else if (keyword == "fallback_application_name") {
      FUZZ_CHECK(value == "pgmenu");
    } else {
      FUZZ_CHECK(keyword == "a keyword that was never written");
    }
  }
  FUZZ_CHECK(set == static_cast<int>(expected_keywords.size()));
  return 0;
}
