// The screen model that the Windows console suite reads conhost's output through.
#include "support/screen.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the bytes fed to a new screen and the text they must leave, with rows
// joined by a line feed and trailing blanks dropped.
struct ScreenCase {
  const char* label;
  // A hex escape takes in every hex digit after it, so a literal is split where such a digit
  // follows, as between ESC and 7.
  const char* output;
  const char* shown;
};

// conhost's way of drawing, as Wine 8's conhost writes "Select Operation" and a menu line;
// and the moves and erases that a redraw uses.
const ScreenCase kCases[] = {
    {"each character between a cursor hide and show; a blank as erase and move",
     "\r\r\n\x1b[?25lS\x1b[?25h\x1b[?25le\x1b[?25h\x1b[?25l\x1b[K\x1b[1C\x1b[?25h\x1b[?25lO"
     "\x1b[?25h",
     "\nSe O"},
    {"CR CR LF ends a line once", "a\r\r\nb\r\n", "a\nb"},
    {"a move right over nothing leaves blanks, trailing blanks are not shown",
     "(7)\x1b[K\x1b[4C\x1b[K", "(7)"},
    {"a line drawn again after CR replaces what it covers", "abcdef\rXY", "XYcdef"},
    {"erase to the end of the line", "abcdef\x1b[3D\x1b[K", "abc"},
    {"erase the whole line and from its start", "abc\x1b[2Kx\r\ndefgh\x1b[2D\x1b[1K",
     "   x\n    h"},
    {"up, and column by number", "one\r\ntwo\x1b[A\x1b[2GX", "oXe\ntwo"},
    {"absolute position counts from the window's top after scrolling", "1\r\n2\r\n3\r\n4\x1b[1;1HZ",
     "1\nZ\n3\n4"},
    {"backspace and overwrite", "ab\bX", "aX"},
    {"erase characters, delete and insert", "abcdef\x1b[4D\x1b[2X\r\x1b[1P\x1b[1C\x1b[2@+",
     "b+   ef"},
    {"a window title and colours change no text",
     "\x1b]0;title\x07\x1b[1;31mred\x1b[m\x1b]2;t\x1b\\!", "red!"},
    {"a character set's name is not text", "\x1b(Bok", "ok"},
    {"UTF-8 takes one column a character", "caf\xc3\xa9\x1b[1DE", "cafE"},
    {"saved and restored cursor",
     "ab\x1b"
     "7cd\x1b"
     "8X",
     "abXd"},
    {"tab to the next stop", "a\tb", "a       b"},
};

TEST(Screen, ShowsWhatTheOutputLeaves) {
  for (const ScreenCase& c : kCases) {
    // Three rows make the scrolling case work: the fourth line pushes 1 out of the window, so
    // position 1;1 is the row holding 2, and Z replaces that while 1 stays in the text.
    Screen screen(80, 3);
    screen.feed(c.output);
    EXPECT_EQ(screen.text(), c.shown) << c.label;
  }
}

// Cuts at every byte, both ends included, so a break falls inside each escape sequence, the title
// and the two bytes of the accented letter. That letter is then overwritten by z, which leaves xyz
// only if the parser keeps its state between feeds.
TEST(Screen, SequencesSplitAcrossWritesAreTheSame) {
  const std::string output = "x\x1b[?25ly\x1b]0;t\x07\xc3\xa9\x1b[1Dz\x1b[K";
  for (std::size_t cut = 0; cut <= output.size(); ++cut) {
    Screen screen;
    screen.feed(output.substr(0, cut));
    screen.feed(output.substr(cut));
    EXPECT_EQ(screen.text(), "xyz") << "cut at " << cut;
  }
}

// The fourth character fills the row and the wrap stays pending; the fifth carries it out and
// lands at the start of the second row.
TEST(Screen, AFullLineWrapsOnlyWhenMoreComes) {
  Screen screen(4, 5);
  screen.feed("abcd");
  EXPECT_EQ(screen.text(), "abcd");
  screen.feed("e");
  EXPECT_EQ(screen.text(), "abcd\ne");
}

}  // namespace
