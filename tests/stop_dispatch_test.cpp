#include "console/stop_dispatch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// The signal `signal_number`, to this process, handled before this returns.
void signalSelf(int signal_number) { std::raise(signal_number); }

// What the dispatcher did with the hands it was lent.
struct Done {
  int cancels = 0;
  int suspends = 0;
  int redraws = 0;
  StopEvent redrawn_for = StopEvent::kInterrupt;  // The event of the last redraw.
  int noted_end = 0;          // The signal noted for an ending once what runs is over.
  int ended_now = 0;          // The signal the program ended by at once.
  int ended_unconfirmed = 0;  // The signal it ended by, the cancel unconfirmed.
};

StopHands handsFor(Done& done, bool settled) {
  StopHands hands;
  hands.cancel = [&done] { ++done.cancels; };
  hands.cancel_settled = [settled] { return settled; };
  hands.end_unconfirmed = [&done](int signal_number) { done.ended_unconfirmed = signal_number; };
  hands.suspend = [&done] { ++done.suspends; };
  hands.redraw = [&done](StopEvent event) {
    ++done.redraws;
    done.redrawn_for = event;
  };
  hands.note_end = [&done](int signal_number) { done.noted_end = signal_number; };
  hands.end_now = [&done](int signal_number) { done.ended_now = signal_number; };
  return hands;
}

// What each action of the table comes to: what the dispatcher carries out itself, what it
// hands back, and the phase it leaves. `sig` stands for the event's signal, `phase` for the
// phase it was in; a cancel that has settled and one that has not are told apart where it
// matters.
struct Outcome {
  StopHandBack back;
  int cancels, suspends, redraws;
  bool notes_end, ends_now, ends_unconfirmed;
  enum Next { kSame, kCancelling, kEnding } next;
};

Outcome outcomeOf(StopAction action, bool settled) {
  using H = StopHandBack;
  switch (action) {
    case StopAction::kNothing:
      return {H::kNone, 0, 0, 0, false, false, false, Outcome::kSame};
    case StopAction::kDropLine:
      return {H::kDropLine, 0, 0, 0, false, false, false, Outcome::kSame};
    case StopAction::kCancel:
      return {H::kStop, 1, 0, 0, false, false, false, Outcome::kCancelling};
    case StopAction::kCancelThenEnd:
      return {H::kStop, 1, 0, 0, true, false, false, Outcome::kEnding};
    case StopAction::kEndOnceSettled:
      return {H::kNone, 0, 0, 0, false, false, settled, Outcome::kSame};
    case StopAction::kEnd:
      return {H::kNone, 0, 0, 0, true, false, false, Outcome::kSame};
    case StopAction::kEndNow:
      return {H::kNone, 0, 0, 0, false, true, false, Outcome::kSame};
    case StopAction::kGiveUp:
      return {H::kGiveUp, 0, 0, 0, false, false, false, Outcome::kSame};
    case StopAction::kSuspend:
      return {H::kNone, 0, 1, 0, false, false, false, Outcome::kSame};
    case StopAction::kRedraw:
      return {H::kNone, 0, 0, 1, false, false, false, Outcome::kSame};
    case StopAction::kStopListing:
      return {H::kStop, 0, 0, 0, false, false, false, Outcome::kSame};
    case StopAction::kStopListingThenEnd:
      return {H::kStop, 0, 0, 0, true, false, false, Outcome::kEnding};
    case StopAction::kCloseOnceSettled:
      return {settled ? H::kGiveUp : H::kNone, 0, 0, 0, false, false, false, Outcome::kSame};
  }
  return {};
}

// Every cell of the table, at a terminal and through a pipe, with the cancel settled and
// not: the dispatcher carries out the cell's action with the caller's hands, or hands it
// back, and moves the phase on where the action cancels or ends.
TEST(StopDispatch, AnswersEveryCellAsItsActionSays) {
  for (int p = 0; p < kStopPhaseCount; ++p) {
    for (int e = 0; e < kStopEventCount; ++e) {
      for (const bool at_terminal : {true, false}) {
        for (const bool settled : {true, false}) {
          const auto phase = static_cast<StopPhase>(p);
          const auto event = static_cast<StopEvent>(e);
          const StopAction action = stopAction(phase, event, at_terminal);
          Outcome want = outcomeOf(action, settled);
          // Once Ctrl-Z has stopped the program, the fg that continued it is answered too.
          const bool fg_redraws =
              stopAction(phase, StopEvent::kContinue, at_terminal) == StopAction::kRedraw;
          if (action == StopAction::kSuspend && fg_redraws) want.redraws = 1;
          SCOPED_TRACE("phase " + std::to_string(p) + ", event " + std::to_string(e) +
                       (at_terminal ? ", at a terminal" : ", through a pipe") +
                       (settled ? ", settled" : ", unsettled"));
          Done done;
          StopPhase at = phase;
          EXPECT_EQ(answerStop(at, event, at_terminal, handsFor(done, settled)), want.back);
          EXPECT_EQ(done.cancels, want.cancels);
          EXPECT_EQ(done.suspends, want.suspends);
          EXPECT_EQ(done.redraws, want.redraws);
          if (done.redraws > 0) {
            EXPECT_EQ(done.redrawn_for,
                      action == StopAction::kSuspend ? StopEvent::kContinue : event);
          }
          const int sig = signalOf(event);
          EXPECT_EQ(done.noted_end, want.notes_end ? sig : 0);
          EXPECT_EQ(done.ended_now, want.ends_now ? sig : 0);
          EXPECT_EQ(done.ended_unconfirmed, want.ends_unconfirmed ? sig : 0);
          const StopPhase next = want.next == Outcome::kCancelling ? StopPhase::kCancelling
                                 : want.next == Outcome::kEnding   ? StopPhase::kEnding
                                                                   : phase;
          EXPECT_EQ(at, next);
        }
      }
    }
  }
}

// Where a place lends no hand for an action, the action is left undone rather than
// failing: a reader lends none, and a resize or a Ctrl-Z there is none of its business.
TEST(StopDispatch, AnActionWithoutItsHandIsLeftUndone) {
  StopHands none;
  none.note_end = [](int) {};
  none.end_now = [](int) {};
  const struct {
    StopPhase phase;
    StopEvent event;
    StopHandBack back;
  } kCases[] = {
      {StopPhase::kStatement, StopEvent::kInterrupt, StopHandBack::kStop},
      {StopPhase::kCancelling, StopEvent::kInterrupt, StopHandBack::kNone},
      {StopPhase::kSkipping, StopEvent::kInterrupt, StopHandBack::kNone},
      {StopPhase::kPrompt, StopEvent::kSuspend, StopHandBack::kNone},
      {StopPhase::kPaused, StopEvent::kResize, StopHandBack::kNone},
  };
  for (const auto& c : kCases) {
    StopPhase at = c.phase;
    EXPECT_EQ(answerStop(at, c.event, true, none), c.back) << static_cast<int>(c.phase);
  }
}

// A real Ctrl-C, recorded by the handlers: the dispatcher takes it once, and answers it in
// the phase it is asked for.
TEST(StopDispatch, TakesWhatTheHandlersRecordedOnce) {
  const StopHandlers handlers;
  Done done;
  const StopHands hands = handsFor(done, false);
  StopPhase phase = StopPhase::kStatement;
  EXPECT_EQ(answerStops(phase, true, hands), StopHandBack::kNone);  // Nothing came yet.
  signalSelf(SIGINT);
  signalSelf(SIGINT);
  EXPECT_EQ(answerStops(phase, true, hands), StopHandBack::kStop);
  EXPECT_EQ(done.cancels, 1);
  EXPECT_EQ(phase, StopPhase::kCancelling);
  EXPECT_EQ(answerStops(phase, true, hands), StopHandBack::kNone);  // Taken.
  signalSelf(SIGINT);
  EXPECT_EQ(takeReadBreak(StopPhase::kMenu, true), ReadBreak::kInterrupted);
  EXPECT_EQ(takeReadBreak(StopPhase::kMenu, true), ReadBreak::kNone);
}

// Job control is in the same set of events, taken only by the places that own the screen:
// a place that takes the stop requests alone leaves a resize for them, and an fg from
// before job control was caught is not theirs.
TEST(StopDispatch, LeavesJobControlForThePlaceThatAnswersIt) {
  const StopHandlers handlers;
  signalSelf(SIGCONT);
  const JobHandlers job_control;
  Done done;
  const StopHands hands = handsFor(done, false);
  signalSelf(SIGWINCH);
  signalSelf(SIGINT);
  StopPhase phase = StopPhase::kPaused;
  EXPECT_EQ(answerStops(phase, true, hands), StopHandBack::kStop);  // The requests alone.
  EXPECT_EQ(done.redraws, 0);
  phase = StopPhase::kPaused;
  EXPECT_EQ(answerStops(phase, true, hands, StopKinds::kJobControl), StopHandBack::kNone);
  EXPECT_EQ(done.redraws, 1);  // The resize, not the fg from before.
  EXPECT_EQ(done.redrawn_for, StopEvent::kResize);
  signalSelf(SIGCONT);
  EXPECT_EQ(answerStops(phase, true, hands, StopKinds::kBoth), StopHandBack::kNone);
  EXPECT_EQ(done.redraws, 2);
  EXPECT_EQ(done.redrawn_for, StopEvent::kContinue);
  dropJobControl();
}

}  // namespace
