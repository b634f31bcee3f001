#ifndef PGMENU_DISPLAY_PAGER_H_
#define PGMENU_DISPLAY_PAGER_H_

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/pager_terminal.h"
#include "display/column_layout.h"

// What the pager keeps of a listing while the person reads: the rows that arrive meanwhile
// are held in memory up to this many bytes, and past it the listing reads no more from
// the server until the person goes on.
constexpr std::size_t kPagerHoldBytes = std::size_t{4} << 20;

constexpr char kPauseLine[] = "-- more -- Space: next page, Enter: next row, q: stop, G: all";
constexpr char kPauseLineWaiting[] =
    "-- more -- (the server is waiting) Space: next page, Enter: next row, q: stop, G: all";

enum class PagerKey {
  kNextPage,  // Space
  kNextRow,   // Enter (CR, LF, or CR LF)
  kAll,       // G or End
  kStop,      // q, or Ctrl-C read as a byte
  kOther,     // anything else, an escape sequence counting as one key
};

// The keys that `length` bytes read at the pause hold, in order.
std::vector<PagerKey> pagerKeysOf(const char* bytes, std::size_t length);

// The screen lines that a line of `columns` takes in a window `width` columns wide: a
// line as wide as the window takes one, an empty line one.
int screenLinesOf(std::size_t columns, int width);

// Shows a listing's table at a terminal a page at a time. It takes the table's bytes as
// the listing writes them (take, an OutputBuffer's sink): the first line is the column
// names, the second the empty line after them, every further line a row. A page fills
// the window's height less one line, counted in screen lines by display width; the first
// begins with the names and the empty line, every later one with the names alone. When
// the next row does not fit, the pager shows the pause line and holds what comes until a
// key goes on. A table that fits one page never pauses, and its bytes are those written
// without a pager.
class Pager {
 public:
  // `encoding` is libpq's number of the client encoding, which the widths are counted in.
  Pager(std::FILE* in, std::FILE* out, int encoding, const char* terminal_encoding,
        WindowSize window, PauseLook look);
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;
  ~Pager() = default;

  // The OutputBuffer sink (OutputBuffer::divert), `pager` a Pager.
  static int take(void* pager, const char* text, std::size_t length);

  // True while the pause line shows and the pager waits for a key.
  bool paused() const { return state_ == State::kPaused; }
  // True while the pager still takes the table a row at a time, as it comes: rows go
  // through it once per result. False once G shows all, or after a stop.
  bool paging() const { return state_ == State::kShowing || state_ == State::kPaused; }
  // True when the pager holds as much as it may: the listing reads no more for now.
  bool full() const { return held_.size() - held_from_ >= kPagerHoldBytes; }
  // The descriptor of the keys while the pager has the terminal in key mode; else -1.
  int keyDescriptor() const { return keys_ ? keys_->descriptor() : -1; }

  enum class Answer { kGoOn, kStop };
  // Reads the keys the terminal holds and answers them. kStop for q, Ctrl-C or the end of
  // the terminal's input. A key that ends the pause drops those typed after it.
  Answer answerKeys();
  // Answers Ctrl-Z (the terminal given back, the pause line drawn again on fg) and a
  // resized window (the next page takes its size).
  void answerEvents();
  // Redraws the pause line to say that the server waits, when the pager is full.
  void noteFull();

  // A stop: the pause line goes, nothing held or still to come is shown.
  void drop();
  // Shows what it holds and all that comes, without pauses.
  void showAll();

  // The errno of the first failed write that take() has not returned; 0 when none.
  int takeUnreportedError();

 private:
  enum class State { kShowing, kPaused, kAll, kDropped };

  void act(PagerKey key);
  // Shows the held lines that fit the page; pauses at the first that does not.
  void pump();
  void pause();
  std::size_t pauseLineLength() const;
  void drawPauseLine();
  void erasePauseLine();
  void nextPage();
  int linesOf(const char* text, std::size_t length) const;
  void write(const char* text, std::size_t length);
  void write(const std::string& text) { write(text.data(), text.size()); }

  std::FILE* in_;
  std::FILE* out_;
  ColumnLayout widths_;
  WindowSize window_;
  PauseLook look_;
  State state_ = State::kShowing;
  // held_[held_from_, held_.size()) holds the table's bytes not shown yet.
  std::string held_;
  std::size_t held_from_ = 0;
  std::string header_;   // The column names' line, with its line end.
  long lines_seen_ = 0;  // Lines of the table shown so far.
  int room_ = 0;         // Screen lines left on the page.
  bool page_has_row_ = false;
  bool one_row_ = false;  // Enter: one more row, then the pause.
  bool waiting_shown_ = false;
  std::optional<KeyMode> keys_;
  int write_error_ = 0;
  bool error_returned_ = false;
};

#endif  // PGMENU_DISPLAY_PAGER_H_
