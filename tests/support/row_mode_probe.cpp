// Put into pgmenu with LD_PRELOAD by the end-to-end test of the row mode: it passes every
// result on unchanged and notes in the file named by PGMENU_ROW_MODE_PROBE how the rows of
// a statement arrived, so that a quiet fallback from chunks to single rows shows.
#include <dlfcn.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

void note(const std::string& line) {
  const char* path = std::getenv("PGMENU_ROW_MODE_PROBE");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = write(fd, line.data(), line.size());
  static_cast<void>(written);
  close(fd);
}

}  // namespace

extern "C" PGresult* PQgetResult(PGconn* conn) {
  using GetResult = PGresult* (*)(PGconn*);
  static const auto real = reinterpret_cast<GetResult>(dlsym(RTLD_NEXT, "PQgetResult"));
  static bool single_seen = false;
  static bool chunk_seen = false;
  PGresult* result = real(conn);
  if (result == nullptr) return result;
  const int status = PQresultStatus(result);
  if (status == PGRES_SINGLE_TUPLE && !single_seen) {
    single_seen = true;
    note("single rows\n");
  } else if (status == 12 && !chunk_seen) {  // libpq 17's PGRES_TUPLES_CHUNK
    chunk_seen = true;
    note("chunks of " + std::to_string(PQntuples(result)) + " rows\n");
  }
  return result;
}
