// Where pgmenu's settings come from: the environment, a service file, libpq's defaults;
// and the name its sessions carry on the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_test.h"

namespace {

using std::string_literals::operator""s;

class Settings : public EndToEndTest {
 protected:
  static constexpr const char* kService = "till";

  // Names the service `kService`, holding `body`, in a service file of the test's own, and
  // leaves the five settings unset.
  void useService(const std::string& body) {
    const std::string file = server.directory() + "/services-" + app;
    writeFile(file, "[" + std::string(kService) + "]\n" + body, false);
    env["PGSERVICEFILE"] = file;
    env["PGSERVICE"] = kService;
    for (const char* name : {"PGHOSTADDR", "PGPORT", "PGDATABASE", "PGUSER", "PGPASSWORD"}) {
      env.erase(name);
    }
  }

  // What a session that connects, lists `query` and exits prints, given the listing.
  static Outcome listing(const std::string& query_output) {
    return {kMenu + "\nConnection successful\n"s + kMenu +
                "\nEnter the SELECT query: " + query_output + kMenu,
            "", 1};
  }
};

TEST_F(Settings, AServiceSuppliesWhatTheEnvironmentLeavesUnset) {
  server.execute("DROP DATABASE IF EXISTS service_db");
  server.execute("DROP ROLE IF EXISTS service_role");
  server.execute("CREATE ROLE service_role LOGIN PASSWORD '"s + TestServer::kPassword + "'");
  server.execute("CREATE DATABASE service_db OWNER service_role");
  const std::string address = "hostaddr=127.0.0.1\nport=" + server.port() + "\n";
  const std::string rest = "dbname=service_db\nuser=service_role\n";
  struct Case {
    const char* label;
    std::string service;
    EnvMap env;
    std::string row;
  };
  const Case cases[] = {
      {"the service alone", address + rest, {}, "service_db     service_role   \n"},
      {"PGDATABASE wins",
       address + rest,
       {{"PGDATABASE", "postgres"}},
       "postgres       service_role   \n"},
      {"PGUSER wins", address + rest, {{"PGUSER", "postgres"}}, "service_db     postgres       \n"},
      {"empty variables leave it to the service",
       address + rest,
       {{"PGHOSTADDR", ""}, {"PGPORT", ""}, {"PGDATABASE", ""}, {"PGUSER", ""}},
       "service_db     service_role   \n"},
      // Without an address in the service or PGHOSTADDR, libpq takes its own default:
      // here its variable PGHOST.
      {"no address: libpq's default",
       rest,
       {{"PGHOST", "127.0.0.1"}, {"PGPORT", server.port()}},
       "service_db     service_role   \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    useService(c.service);
    env["PGPASSWORD"] = TestServer::kPassword;
    for (const auto& [name, value] : c.env) env[name] = value;
    EXPECT_EQ(run("1\n2\nSELECT current_database() AS db, current_user AS role\n7\n"),
              listing("db             role           \n\n" + c.row));
  }
}

TEST_F(Settings, AnEmptyPgServiceNamesNoService) {
  env["PGSERVICE"] = "";
  EXPECT_EQ(run("1\n2\nSELECT current_database() AS db\n7\n"),
            listing("db             \n\npostgres       \n"));
}

TEST_F(Settings, TheServerSeesTheProgramsName) {
  struct Case {
    const char* label;
    const char* appname;  // PGAPPNAME, or null for unset
    const char* service;  // the service's application_name, or null for no service
    std::string shown;
  };
  const Case cases[] = {
      {"PGAPPNAME unset", nullptr, nullptr, "pgmenu"},
      {"PGAPPNAME set", "kiosk", nullptr, "kiosk"},
      {"a service without a name", nullptr, "", "pgmenu"},
      {"the service's name", nullptr, "from_service", "from_service"},
      // libpq fills what the connection string leaves open from the service first.
      {"the service's name and PGAPPNAME", "kiosk", "from_service", "from_service"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    env = server.clientEnvironment(app);
    if (c.service != nullptr) {
      useService(std::string("hostaddr=127.0.0.1\nport=") + server.port() + "\nuser=postgres\n" +
                 (*c.service != '\0' ? "application_name="s + c.service + "\n" : ""));
      env["PGPASSWORD"] = TestServer::kPassword;
    }
    env.erase("PGAPPNAME");
    if (c.appname != nullptr) env["PGAPPNAME"] = c.appname;
    std::string name = c.shown;
    name.resize(15, ' ');
    EXPECT_EQ(run("1\n2\nSELECT application_name AS name FROM pg_stat_activity WHERE pid = "
                  "pg_backend_pid()\n7\n"),
              listing("name           \n\n" + name + "\n"));
  }
}

}  // namespace
