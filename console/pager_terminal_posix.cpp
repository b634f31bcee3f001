#include <dlfcn.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "console/pager_terminal.h"
#include "console/stop_signals.h"
#include "console/waiting_output.h"

bool windowSize(std::FILE* out, WindowSize& size) {
  winsize window{};
  if (ioctl(inheritedDescriptor(out), TIOCGWINSZ, &window) != 0 || window.ws_row == 0 ||
      window.ws_col == 0) {
    return false;
  }
  size.rows = window.ws_row;
  size.columns = window.ws_col;
  return true;
}

bool pagingWanted(const Console& console) {
  const char* term = std::getenv("TERM");
  const char* pager = std::getenv("PGMENU_PAGER");
  WindowSize size;
  return console.in_is_terminal && console.out_is_terminal && term != nullptr && *term != '\0' &&
         std::strcmp(term, "dumb") != 0 && (pager == nullptr || std::strcmp(pager, "off") != 0) &&
         windowSize(console.out, size);
}

namespace {

// The terminal database's termcap calls, found among the libraries loaded with libedit's
// own; null where there are none.
template <typename Function>
Function lookUp(const char* name) {
  void* found = dlsym(RTLD_DEFAULT, name);
  Function function = nullptr;
  static_assert(sizeof function == sizeof found);
  if (found != nullptr) std::memcpy(&function, &found, sizeof function);
  return function;
}

// The capability `id` of the entry tgetent loaded, without its padding ("$<5>"); empty
// where the entry has none.
std::string capability(const char* id) {
  using Tgetstr = char* (*)(const char*, char**);
  const auto tgetstr = lookUp<Tgetstr>("tgetstr");
  if (tgetstr == nullptr) return {};
  char area[512];
  char* at = area;
  const char* found = tgetstr(id, &at);
  if (found == nullptr) return {};
  std::string text;
  for (const char* c = found; *c != '\0'; ++c) {
    if (c[0] == '$' && c[1] == '<') {
      const char* end = std::strchr(c, '>');
      if (end != nullptr) {
        c = end;
        continue;
      }
    }
    text += *c;
  }
  return text;
}

}  // namespace

PauseLook pauseLook() {
  using Tgetent = int (*)(char*, const char*);
  const auto tgetent = lookUp<Tgetent>("tgetent");
  const char* term = std::getenv("TERM");
  PauseLook look;
  char entry[2048];
  if (tgetent == nullptr || term == nullptr || tgetent(entry, term) != 1) return look;
  look.reverse = capability("mr");
  look.normal = capability("me");
  if (look.reverse.empty() || look.normal.empty()) {
    look.reverse.clear();
    look.normal.clear();
  }
  look.erase_line = capability("ce");
  return look;
}

struct KeyMode::State {
  int fd = -1;
  bool have_modes = false;
  termios before{};
  std::optional<JobHandlers> job_control;

  void setKeyMode() const {
    if (!have_modes) return;
    termios keys = before;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &keys);
  }
};

KeyMode::KeyMode(std::FILE* in) : state_(std::make_unique<State>()) {
  state_->fd = fileno(in);
  state_->have_modes = tcgetattr(state_->fd, &state_->before) == 0;
  state_->job_control.emplace();
  state_->setKeyMode();
}

KeyMode::~KeyMode() {
  if (state_->have_modes) tcsetattr(state_->fd, TCSANOW, &state_->before);
  state_->job_control.reset();
  takeJobEvents();  // What came for the pause is not for whoever reads next.
}

int KeyMode::descriptor() const { return state_->fd; }

std::size_t KeyMode::readKeys(char* to, std::size_t size) const {
  for (;;) {
    const ssize_t n = read(state_->fd, to, size);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

PauseEvents KeyMode::takePauseEvents() {
  const JobEvents events = takeJobEvents();
  PauseEvents pause;
  pause.suspend = events.suspend;
  pause.resize = events.resize;
  return pause;
}

void KeyMode::suspend() const {
  if (state_->have_modes) tcsetattr(state_->fd, TCSANOW, &state_->before);
  suspendProgram();
  takeJobEvents();  // The SIGCONT that continued it.
  state_->setKeyMode();
}
