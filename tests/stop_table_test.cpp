#include "console/stop_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The cells of a row of a Markdown table, trimmed, without the footnote marks.
std::vector<std::string> cellsOf(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream in(line);
  std::string cell;
  std::getline(in, cell, '|');  // Before the first bar.
  while (std::getline(in, cell, '|')) {
    for (const char* mark : {"¹", "²", "³", "⁴", "⁵", "⁶"}) {
      for (std::size_t at = cell.find(mark); at != std::string::npos; at = cell.find(mark)) {
        cell.erase(at, std::string(mark).size());
      }
    }
    const std::size_t first = cell.find_first_not_of(' ');
    const std::size_t last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return cells;
}

// The README's "Stopping a statement" is the rule a person reads: its table says, for each
// phase (a row, in the order of StopPhase) and each event (a column, in the order of
// StopEvent), what the program's own table does, at a terminal and through a pipe.
TEST(StopTable, IsTheOneTheReadmePrints) {
  const std::map<std::string, StopAction> kWords = {
      {"drops the line", StopAction::kDropLine},
      {"ends", StopAction::kEnd},
      {"ends at once", StopAction::kEndNow},
      {"cancels", StopAction::kCancel},
      {"cancels, then ends", StopAction::kCancelThenEnd},
      {"ends after it", StopAction::kCancelThenEnd},
      {"ends once settled", StopAction::kEndOnceSettled},
      {"gives up", StopAction::kGiveUp},
      {"stops the listing", StopAction::kStopListing},
      {"stops the listing, then ends", StopAction::kStopListingThenEnd},
      {"closes once settled", StopAction::kCloseOnceSettled},
      {"stops", StopAction::kSuspend},
      {"redraws", StopAction::kRedraw},
      {"—", StopAction::kNothing},
  };
  std::ifstream readme(PGMENU_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme) << "README.md not found";
  std::string line;
  while (std::getline(readme, line) && line != "### Stopping a statement") {
  }
  while (std::getline(readme, line) && line.rfind("| Where pgmenu is", 0) != 0) {
  }
  ASSERT_TRUE(std::getline(readme, line));  // The header's rule.
  int phase = 0;
  for (; std::getline(readme, line) && line.rfind('|', 0) == 0; ++phase) {
    const std::vector<std::string> cells = cellsOf(line);
    SCOPED_TRACE(line);
    ASSERT_LT(phase, kStopPhaseCount) << "more rows than phases";
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(kStopEventCount) + 1) << "a cell per event";
    for (int event = 0; event < kStopEventCount; ++event) {
      std::string terminal = cells[static_cast<std::size_t>(event) + 1];
      std::string pipe = terminal;
      const std::size_t aside = terminal.find(" (pipe: ");
      if (aside != std::string::npos) {
        pipe = terminal.substr(aside + 8, terminal.size() - aside - 9);
        terminal.resize(aside);
      }
      SCOPED_TRACE("column " + std::to_string(event + 2));
      ASSERT_EQ(kWords.count(terminal), 1u) << terminal;
      ASSERT_EQ(kWords.count(pipe), 1u) << pipe;
      const auto p = static_cast<StopPhase>(phase);
      const auto e = static_cast<StopEvent>(event);
      EXPECT_EQ(stopAction(p, e, true), kWords.at(terminal));
      EXPECT_EQ(stopAction(p, e, false), kWords.at(pipe));
    }
  }
  EXPECT_EQ(phase, kStopPhaseCount) << "a row per phase";
}

// The manual page's table is the same rule, shorter: a row may stand for several phases,
// its second column for Ctrl-\, SIGTERM and SIGHUP alike, and Ctrl-Z, fg and a resize are
// said in the prose after it. Each of its cells must be what the program's table does in
// every phase and for every event it stands for.
TEST(StopTable, IsTheOneTheManualPrints) {
  const std::map<std::string, StopAction> kWords = {
      {"drops line", StopAction::kDropLine},
      {"ends", StopAction::kEnd},
      {"ends at once", StopAction::kEndNow},
      {"cancels", StopAction::kCancel},
      {"cancels, then ends", StopAction::kCancelThenEnd},
      {"ends after it", StopAction::kCancelThenEnd},
      {"ends once settled", StopAction::kEndOnceSettled},
      {"gives up", StopAction::kGiveUp},
      {"stops the listing", StopAction::kStopListing},
      {"stops it, then ends", StopAction::kStopListingThenEnd},
      {"closes once settled", StopAction::kCloseOnceSettled},
      {"\\-", StopAction::kNothing},
  };
  const std::map<std::string, std::vector<StopPhase>> kRows = {
      {"menu, prompt", {StopPhase::kMenu, StopPhase::kPrompt}},
      {"settle time", {StopPhase::kSettle}},
      {"last Enter", {StopPhase::kLastEnter}},
      {"connecting", {StopPhase::kConnecting}},
      {"statement", {StopPhase::kStatement}},
      {"paused at a page", {StopPhase::kPaused}},
      {"listing, own transaction", {StopPhase::kListing}},
      {"listing, your transaction", {StopPhase::kListingInTransaction}},
      {"listing's rest skipped", {StopPhase::kSkipping}},
      {"statement, cancel sent", {StopPhase::kCancelling}},
      {"statement, ending", {StopPhase::kEnding}},
      {"cancel in flight", {StopPhase::kCancelInFlight}},
  };
  const std::vector<std::vector<StopEvent>> kColumns = {
      {StopEvent::kInterrupt},
      {StopEvent::kQuit, StopEvent::kTerminate, StopEvent::kHangUp},
  };
  std::ifstream manual(PGMENU_SOURCE_DIR "/doc/pgmenu.1");
  ASSERT_TRUE(manual) << "doc/pgmenu.1 not found";
  std::string line;
  while (std::getline(manual, line) && line != ".SS \"Stopping a statement\"") {
  }
  while (std::getline(manual, line) && line != ".TS") {
  }
  while (std::getline(manual, line) && line.back() != '.') {  // The format lines.
  }
  ASSERT_TRUE(std::getline(manual, line));  // The header.
  ASSERT_TRUE(std::getline(manual, line));  // Its rule.
  ASSERT_EQ(line, "_");
  std::vector<int> rows_of_phase(static_cast<std::size_t>(kStopPhaseCount), 0);
  while (std::getline(manual, line) && line != ".TE") {
    SCOPED_TRACE(line);
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    ASSERT_EQ(cells.size(), kColumns.size() + 1) << "a cell per column, tab-separated";
    ASSERT_EQ(kRows.count(cells[0]), 1u) << cells[0];
    for (std::size_t column = 0; column < kColumns.size(); ++column) {
      std::string terminal = cells[column + 1];
      std::string pipe = terminal;
      const std::size_t aside = terminal.find("; pipe: ");
      if (aside != std::string::npos) {
        pipe = terminal.substr(aside + 8);
        terminal.resize(aside);
      }
      ASSERT_EQ(kWords.count(terminal), 1u) << terminal;
      ASSERT_EQ(kWords.count(pipe), 1u) << pipe;
      for (const StopPhase phase : kRows.at(cells[0])) {
        for (const StopEvent event : kColumns[column]) {
          SCOPED_TRACE("phase " + std::to_string(static_cast<int>(phase)) + ", event " +
                       std::to_string(static_cast<int>(event)));
          EXPECT_EQ(stopAction(phase, event, true), kWords.at(terminal));
          EXPECT_EQ(stopAction(phase, event, false), kWords.at(pipe));
        }
      }
    }
    for (const StopPhase phase : kRows.at(cells[0]))
      ++rows_of_phase[static_cast<std::size_t>(phase)];
  }
  EXPECT_EQ(line, ".TE");
  for (int phase = 0; phase < kStopPhaseCount; ++phase) {
    EXPECT_EQ(rows_of_phase[static_cast<std::size_t>(phase)], 1) << "phase " << phase;
  }
}

// Every phase of the table is one the program can be in: some place outside the table
// enters it (hands it to the dispatcher, sets it, or moves to it), other than by asking
// whether it is in it. The phases are read from the table's header, so that a phase added
// there and entered nowhere shows here.
TEST(StopTable, EveryPhaseIsEnteredByTheCode) {
  std::ifstream header(PGMENU_SOURCE_DIR "/console/stop_table.h");
  ASSERT_TRUE(header) << "console/stop_table.h not found";
  std::vector<std::string> phases;
  std::string line;
  while (std::getline(header, line) && line != "enum class StopPhase {") {
  }
  const std::regex name_of(R"(^  (k[A-Za-z]+),)");
  while (std::getline(header, line) && line != "};") {
    std::smatch name;
    if (std::regex_search(line, name, name_of)) phases.push_back(name[1]);
  }
  ASSERT_EQ(phases.size(), static_cast<std::size_t>(kStopPhaseCount));

  // A phase named but for a comparison with it.
  const std::regex entered(R"(StopPhase::(k[A-Za-z]+))");
  const std::regex compared(R"([=!]=\s*StopPhase::(k[A-Za-z]+))");
  std::set<std::string> seen;
  for (const char* room : {"console", "display", "session", "menu"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(PGMENU_SOURCE_DIR "/") + room)) {
      const std::string path = entry.path().string();
      if (path.find("stop_table.") != std::string::npos) continue;
      std::ifstream source(path);
      for (std::string text; std::getline(source, text);) {
        const std::string uncompared = std::regex_replace(text, compared, "");
        for (std::sregex_iterator at(uncompared.begin(), uncompared.end(), entered), end; at != end;
             ++at) {
          seen.insert((*at)[1]);
        }
      }
    }
  }
  for (const std::string& phase : phases) {
    EXPECT_EQ(seen.count(phase), 1u) << "StopPhase::" << phase << " is entered nowhere";
  }
}

}  // namespace
