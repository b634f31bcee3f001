#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "console/raw_mode_posix.h"

namespace {

// What the terminal's modes are after a step: those it had before any was kept, or raw
// with reads waiting for 0 or 1 bytes.
enum class Modes { kFound, kRaw0, kRaw1 };

enum class Op { kKeep, kHold0, kHold1, kSetRaw1, kGiveBack, kRelease, kDestroy };

struct Step {
  int holder;  // 0 or 1: two owners in turn, as the pager's late answer and its pause.
  Op op;
  Modes after;
};

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Each holder gives back what it found, once: a release after another holder has set the
// terminal since changes nothing, and a mode given back for a while (a stop) is set raw
// again from what was found, not from what the terminal has then.
TEST(HeldModes, GivesBackWhatItFoundOnce) {
  const struct {
    const char* label;
    std::vector<Step> steps;
  } cases[] = {
      {"held, then released", {{0, Op::kHold0, Modes::kRaw0}, {0, Op::kRelease, Modes::kFound}}},
      {"held, then gone", {{0, Op::kHold1, Modes::kRaw1}, {0, Op::kDestroy, Modes::kFound}}},
      {"a late answer's hold, then the pause's key mode, then the hold again",
       {{0, Op::kHold0, Modes::kRaw0},
        {0, Op::kRelease, Modes::kFound},
        {1, Op::kKeep, Modes::kFound},
        {1, Op::kSetRaw1, Modes::kRaw1},
        {0, Op::kRelease, Modes::kRaw1},
        {0, Op::kDestroy, Modes::kRaw1},
        {1, Op::kRelease, Modes::kFound}}},
      {"given back for a stop, then raw again, then gone",
       {{1, Op::kKeep, Modes::kFound},
        {1, Op::kSetRaw1, Modes::kRaw1},
        {1, Op::kGiveBack, Modes::kFound},
        {1, Op::kSetRaw1, Modes::kRaw1},
        {1, Op::kDestroy, Modes::kFound}}},
      {"released twice",
       {{0, Op::kHold1, Modes::kRaw1},
        {0, Op::kRelease, Modes::kFound},
        {1, Op::kHold0, Modes::kRaw0},
        {0, Op::kRelease, Modes::kRaw0},
        {1, Op::kRelease, Modes::kFound}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios found{};
    ASSERT_EQ(tcgetattr(slave, &found), 0);
    ASSERT_NE(found.c_lflag & ICANON, 0U);
    {
      std::optional<HeldModes> holders[2];
      for (auto& holder : holders) holder.emplace();
      for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& step = c.steps[i];
        std::optional<HeldModes>& holder = holders[step.holder];
        HeldModes& held = *holder;
        switch (step.op) {
          case Op::kKeep:
            EXPECT_TRUE(held.keep(slave));
            break;
          case Op::kHold0:
            EXPECT_TRUE(held.hold(slave, 0));
            break;
          case Op::kHold1:
            EXPECT_TRUE(held.hold(slave, 1));
            break;
          case Op::kSetRaw1:
            EXPECT_TRUE(held.setRaw(1));
            break;
          case Op::kGiveBack:
            held.giveBack();
            break;
          case Op::kRelease:
            held.release();
            break;
          case Op::kDestroy:
            holder.emplace();  // The one before is gone, and a new one holds nothing.
            break;
        }
        termios now{};
        ASSERT_EQ(tcgetattr(slave, &now), 0);
        if (step.after == Modes::kFound) {
          EXPECT_TRUE(sameModes(now, found));
        } else {
          EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0U);
          EXPECT_EQ(now.c_cc[VMIN], step.after == Modes::kRaw1 ? 1 : 0);
          // Everything but the line mode, the echo and the read's length is as found.
          EXPECT_EQ(now.c_lflag | ICANON | ECHO, found.c_lflag | ICANON | ECHO);
          EXPECT_EQ(now.c_iflag, found.c_iflag);
          EXPECT_EQ(now.c_oflag, found.c_oflag);
        }
      }
    }
    close(slave);
    close(master);
  }
}

// Where there is no terminal, nothing is kept, and giving back does nothing.
TEST(HeldModes, KeepsNothingWithoutATerminal) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  HeldModes held;
  EXPECT_FALSE(held.hold(pipe_ends[0], 1));
  EXPECT_FALSE(held.kept());
  EXPECT_FALSE(held.keep(-1));
  EXPECT_FALSE(held.setRaw(1));
  held.release();
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

}  // namespace
