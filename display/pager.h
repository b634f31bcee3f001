#ifndef PGMENU_DISPLAY_PAGER_H_
#define PGMENU_DISPLAY_PAGER_H_

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/pager_terminal.h"
#include "display/display_widths.h"

// What the pager keeps of a listing while the person reads: the rows that arrive meanwhile
// are held in memory up to this many bytes, and past it the listing reads no more from
// the server until the person goes on.
constexpr std::size_t kPagerHoldBytes = std::size_t{4} << 20;

constexpr char kPauseLine[] = "-- more -- Space: page, Enter: row, q: stop, G: all";
// While the server holds the listing's transaction: the FETCH's end not read yet, and the
// pager holding as much as it may.
constexpr char kPauseLineWaiting[] =
    "-- more, the server waits -- Space: page, Enter: row, q: stop, G: all";

// The pause line for a window `columns` wide, never as wide as the window (a line that
// wrapped would push the page's first line off the screen): the whole line where it fits,
// else the longest shorter form cut between its keys, down to its head ("-- more --", or
// "-- more, the server waits --" while the server waits), then "-- more --", and that cut
// short in a window narrower still.
std::string pauseLineFor(bool server_waits, int columns);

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
// the window's height less one line, counted in screen lines by display width (a wide
// character that does not fit at the window's edge begins the next line); the first
// begins with the names and the empty line, every later one with the names alone. When
// the next row does not fit, the pager shows the pause line and holds what comes until a
// key goes on. A row taller than what a page has left for it is paged by screen lines: its
// first lines fill the page, and each key shows the next screenful of it. A table that
// fits one page never pauses, and its bytes are those written without a pager.
//
// The pause is the stop table's kPaused phase: Ctrl-Z, fg and a resize there do what the
// table says (console/stop_table.h).
class Pager {
 public:
  // `encoding` is libpq's number of the client encoding, which the widths are counted in.
  Pager(std::FILE* in, std::FILE* out, int encoding, const char* terminal_encoding, PauseLook look);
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
  // Answers Ctrl-Z, fg and a resized window as the stop table's kPaused row says: the
  // terminal given back and the pause line drawn again on fg; the pause line drawn again
  // for the new size, and the next page laid out in it.
  void answerEvents();
  // The listing reads no more, for the pager is full, and the FETCH's end has not been
  // read: the server waits, and the pause line says so (drawn again once, where it showed
  // the plain form).
  void noteFull();
  // The FETCH's end has been read: the server no longer waits.
  void noteFetchEnded();

  // A stop: the pause line goes, nothing held or still to come is shown.
  void drop();
  // Shows what it holds and all that comes, without pauses.
  void showAll();

  // The errno of the first failed write that take() has not returned; 0 when none.
  int takeUnreportedError();

 private:
  enum class State { kShowing, kPaused, kAll, kDropped };

  // Where the first screen lines of a line of text end.
  struct ScreenCut {
    std::size_t bytes;  // The bytes they take.
    bool at_margin;     // The last of them fills the window's width.
  };

  void act(PagerKey key);
  // Shows the held lines that fit the page; pauses at the first that does not.
  void pump();
  void pause();
  void drawPauseLine();
  void erasePauseLine();
  void nextPage();
  int linesOf(const char* text, std::size_t length) const;
  ScreenCut cutAt(const char* text, std::size_t length, int lines) const;
  // The bytes of the character at text[0], of `length` bytes left.
  std::size_t characterBytes(const char* text, std::size_t length) const;
  void write(const char* text, std::size_t length);
  void write(const std::string& text) { write(text.data(), text.size()); }

  std::FILE* in_;
  std::FILE* out_;
  int encoding_;
  DisplayWidths widths_;
  // Declared before keys_, so that the key mode has given the terminal back when this
  // waits out a late answer to its size request.
  PagerWindow window_;
  PauseLook look_;
  State state_ = State::kShowing;
  // held_[held_from_, held_.size()) holds the table's bytes not shown yet.
  std::string held_;
  std::size_t held_from_ = 0;
  std::string header_;   // The column names' line, with its line end.
  long lines_seen_ = 0;  // Lines of the table shown whole so far.
  int room_ = 0;         // Screen lines left on the page.
  bool page_has_row_ = false;
  bool one_row_ = false;     // Enter: one more row (or a screenful of a tall one), then the pause.
  bool inside_row_ = false;  // held_from_ is inside a row, at the start of a screen line.
  bool server_waits_ = false;
  bool fetch_ended_ = false;
  std::string shown_line_;  // The pause line drawn, while paused.
  std::optional<KeyMode> keys_;
  int write_error_ = 0;
  bool error_returned_ = false;
};

#endif  // PGMENU_DISPLAY_PAGER_H_
