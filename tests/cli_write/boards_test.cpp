// write on several ports at once, in process: a simulated board on each
// port, each in virtual time of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "cli/verbs.h"
#include "cli/write_boards.h"
#include "images/image.h"
#include "serial/clock.h"
#include "sim/sim.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

// The boards of a run: one per port and round, each with the faults its
// port is given.
struct Boards {
  Chip chip = Chip::H8_3052F;
  // A port without an entry gets a board without faults; a port with one gets the same faults
  // again in every round.
  std::map<std::string, std::vector<std::string>> faults;  // by port
  int rounds = 1;                                          // rounds the wait lets begin

  // The port is built on a reference to the clock, so the clock is declared first: members are
  // destroyed in reverse order, and the port goes before the clock it uses.
  struct One {
    std::unique_ptr<VirtualClock> clock;
    std::unique_ptr<sim::SimPort> port;
  };
  // Ports are counted from 0 in the order of the -p options, rounds from 1. The boards stay here
  // after the run, so a test can look into their flash.
  std::map<std::pair<int, int>, One> made;  // by port index and round
  std::map<std::pair<int, int>, std::string> device_of;
  int waits = 0;

  // The seams keep a pointer to this object, so it has to outlive the run that uses them.
  BoardSeams Seams() {
    BoardSeams s;
    s.line = [this](const std::string& device, int index, int round) {
      One& one = made[{index, round}];
      // Asked again for the same port and round, the seam hands out the same board; only a new
      // pair of index and round builds one.
      if (!one.port) {
        sim::Options o;
        o.chip = chip;
        o.erase_ms = 50;
        for (const std::string& text : faults[device]) {
          sim::Fault f;
          std::string why;
          // A misspelt fault fails the test here, with the parser's reason, instead of leaving a
          // board that merely behaves well.
          EXPECT_TRUE(sim::ParseFault(text, &f, &why)) << why;
          o.faults.push_back(f);
        }
        one.clock = std::make_unique<VirtualClock>();
        one.port = std::make_unique<sim::SimPort>(o, *one.clock);
        device_of[{index, round}] = device;
      }
      return BoardLine{one.port.get(), one.clock.get()};
    };
    // Counts every time it is asked, the refusal included. With rounds = 3 it answers yes at 1 and
    // 2 and no at 3, so three rounds run and waits ends at 3.
    s.next_round = [this] { return ++waits < rounds; };
    return s;
  }
};

struct BoardsRun {
  int status = -1;
  std::string out, err;
};

BoardsRun WriteBoardsInProcess(Boards& boards, const std::vector<std::string>& options,
                               const std::string& file = kBlink) {
  test::TempDir dir("cli-boards");
  test::CopyStandInWriters(dir.path());
  // The verb comes first and the file last, with the test's own options between them. The folder
  // is a new one for each run, so no run sees settings left by another.
  std::vector<std::string> args{"write", "--dir", dir.path(), "--cpu",
                                std::string(RowOf(boards.chip).menu_caption)};
  // Only some chips want the clock from the user, so the option is given only where the chip's row
  // asks for it.
  if (RowOf(boards.chip).clock_from_user) args.insert(args.end(), {"--clock", "20"});
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(file);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  BoardsRun r;
  r.status = RunWriteWith(args, "", boards.Seams());
  r.err = ::testing::internal::GetCapturedStderr();
  r.out = ::testing::internal::GetCapturedStdout();
  return r;
}

bool FlashHolds(const sim::SimPort& port, const std::string& image) {
  ImageState expected;
  if (!SetRomImage(expected, image).ok) return false;
  // target() cannot be called on a const port, hence the cast; the flash is only read.
  const std::vector<uint8_t>& flash = const_cast<sim::SimPort&>(port).target().Flash();
  // Compares the whole flash, not just the bytes of the program, so a stray write elsewhere is
  // noticed too. The image buffer must be at least as long as the flash, since only the flash's
  // end bounds the comparison.
  return std::equal(flash.begin(), flash.end(), expected.ImageBuffer.begin());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A newline at the end of the text adds no empty line, so the size is the number of lines
  // printed.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One board fails at a chosen step; the others are written all the same,
// and the table tells each.
TEST(Boards, OneBoardsFailureNeverStopsTheOthers) {
  struct Case {
    Chip chip;
    const char* fault;
    // A negative value means any number will do; the table's pattern below then takes "[0-9]+" for
    // the outcome.
    int code;  // the failing board's status
  } cases[] = {
      {Chip::H8_3052F, "Y=wrong", CodeAt(Chip::H8_3052F, Step::BlockReadyWrong)},
      {Chip::H8_3069F, "prog:2=silence", -1},
      {Chip::H8_3048F, "match=silence", CodeAt(Chip::H8_3048F, Step::MatchSilent)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RowOf(c.chip).name);
    Boards boards;
    boards.chip = c.chip;
    boards.faults["B"] = {c.fault};
    const BoardsRun r = WriteBoardsInProcess(boards, {"-p", "A", "-p", "B", "-p", "C"});
    EXPECT_EQ(r.status, kExitSomeBoardsFailed) << r.err << r.out;
    // Has to stop the test when a board is missing: looking up an absent key in made would add an
    // entry with a null port, which the loop below would dereference.
    ASSERT_EQ(boards.made.size(), 3u);
    // Indexes 0 and 2 are ports A and C, the ones without a fault.
    for (int i : {0, 2}) {
      EXPECT_TRUE(FlashHolds(*boards.made[{i, 1}].port, kBlink)) << i;
    }
    const std::vector<std::string> table = Lines(r.out);
    // The heading and one row for each of the three boards.
    ASSERT_EQ(table.size(), 4u) << r.out;
    EXPECT_TRUE(std::regex_match(table[0], std::regex("port +outcome +message +bytes +seconds")))
        << table[0];
    // Row 0 is the heading, so board i is in row i + 1: rows 1 and 3 belong to A and C. A written
    // board shows outcome 0 and a byte count that is not zero.
    for (int i : {1, 3}) {
      EXPECT_TRUE(std::regex_match(
          table[static_cast<std::size_t>(i)],
          std::regex(std::string(i == 1 ? "A" : "C") +
                     " +0 +書き込みが成功しました。 +[1-9][0-9]* +[0-9]+\\.[0-9]")))
          << table[static_cast<std::size_t>(i)];
    }
    const std::string failed = c.code >= 0 ? std::to_string(c.code) : "[0-9]+";
    EXPECT_TRUE(std::regex_match(table[2], std::regex("B +" + failed + " +\\S.* +[0-9]+ +[0-9.]+")))
        << table[2];
    EXPECT_NE(table[2].substr(0, 10), table[1].substr(0, 10));
    // The failure is told with its port in front.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("kakikomi-cli: B +\\S"))) << r.err;
  }
}

TEST(Boards, TheStatusIsZeroTheOneAllSharedOrSomeFailed) {
  struct Case {
    // A status shared by all is passed on as it is, even by a single board. As soon as two differ
    // the result is kExitSomeBoardsFailed, whether the odd one is a success (0, 12) or another
    // failure (12, 2, 12).
    std::vector<int> statuses;
    int status;
  } cases[] = {
      {{0, 0, 0}, 0},
      {{12, 12}, 12},
      {{0, 12}, kExitSomeBoardsFailed},
      {{12, 2, 12}, kExitSomeBoardsFailed},
      {{130, 130}, 130},
      {{69}, 69},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CombinedStatus(c.statuses), c.status) << ::testing::PrintToString(c.statuses);
  }
  // Every board that fails alike: the status is theirs.
  Boards boards;
  boards.faults["A"] = boards.faults["B"] = {"match=silence"};
  const BoardsRun r = WriteBoardsInProcess(boards, {"-p", "A", "-p", "B", "--quiet"});
  EXPECT_EQ(r.status, CodeAt(Chip::H8_3052F, Step::MatchSilent)) << r.err;
}

TEST(Boards, APortGivenTwiceIsBadUsage) {
  test::TempDir dir("cli-boards-twice");
  // A real file, so that the link made below leads to something and both names resolve to one
  // device.
  const std::string device = dir.Write("ttyX", "");
  struct Case {
    std::vector<std::string> options;
    std::string reason;
  };
  std::vector<Case> cases = {
      {{"-p", "A", "--port", "A"}, "--port A given twice"},
      {{"-p", "A", "-p", "B", "--trace"}, "--trace is for one port and one write"},
  };
  // Two names of one device need a link, which Wine's file system cannot make.
  std::error_code no_link;
  // With the error code given, a file system that refuses links does not throw; the case is then
  // left out.
  std::filesystem::create_symlink(device, dir.File("link"), no_link);
  if (!no_link) {
    // The two names differ as text, so comparing the options alone would not catch this one.
    cases.push_back({{"-p", device, "-p", dir.File("link")},
                     "--port " + device + " and " + dir.File("link") + " name one device"});
  }
  for (const Case& c : cases) {
    Boards boards;
    const BoardsRun r = WriteBoardsInProcess(boards, c.options);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_NE(r.err.find("kakikomi-cli write: " + c.reason + "\n"), std::string::npos) << r.err;
    // The refusal may come after the first board's line was asked for, but no port may have been
    // opened by then.
    EXPECT_TRUE(boards.made.empty() || boards.made.size() == 1u);
    for (auto& [key, one] : boards.made) EXPECT_EQ(one.port->opens, 0);
  }
}

// With --json each board's events carry its port; the run's start names
// them all and each round ends with its summary.
TEST(Boards, JsonEventsCarryTheirPort) {
  Boards boards;
  boards.chip = Chip::H8_3069F;
  boards.faults["B"] = {"match=silence"};
  const BoardsRun r = WriteBoardsInProcess(boards, {"-p", "A", "-p", "B", "--json"});
  EXPECT_EQ(r.status, kExitSomeBoardsFailed);
  const std::vector<std::string> lines = Lines(r.out);
  // The lines are indexed from both ends below, so fewer than three has to end the test.
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_NE(lines.front().find(R"("ports":["A","B"])"), std::string::npos) << lines.front();
  // The file's loaded event is the run's own, as started is: no port.
  EXPECT_EQ(lines[1], R"({"event":"loaded","format":"S-record"})");
  std::map<std::string, int> outcomes;
  // Skips the started and loaded events in front and the summary at the end; everything between
  // belongs to one board and must name its port.
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(lines[i], m, std::regex(R"re(^\{"event":"[a-z]+","port":"([AB])")re")))
        << lines[i];
    if (lines[i].find(R"("event":"outcome")") != std::string::npos) {
      // Counted by port, so that an outcome told twice or not at all shows in the comparison after
      // the loop.
      ++outcomes[m[1]];
      EXPECT_NE(lines[i].find(m[1] == "A" ? R"("success":true)" : R"("success":false)"),
                std::string::npos)
          << lines[i];
    }
  }
  EXPECT_EQ(outcomes, (std::map<std::string, int>{{"A", 1}, {"B", 1}}));
  // One of the two boards was written, so the summary carries 80, the number behind
  // kExitSomeBoardsFailed.
  EXPECT_EQ(lines.back(),
            R"({"event":"summary","round":1,"boards":2,"written":1,"exit_status":80})");
  // The table is not JSON: it goes to stderr.
  EXPECT_NE(r.err.find("port  outcome"), std::string::npos) << r.err;
}

// --repeat: round after round on new boards, until the wait says no more;
// each round numbered, a summary of all at the end.
TEST(Boards, RepeatWritesRoundAfterRound) {
  Boards boards;
  boards.rounds = 3;
  boards.faults["B"] = {"Y=wrong"};
  const BoardsRun r = WriteBoardsInProcess(boards, {"-p", "A", "-p", "B", "--repeat"});
  // The wait is asked after the last round as well, and that third answer ends the run.
  EXPECT_EQ(boards.waits, 3);
  // Two ports in three rounds make six boards: a new round never reuses the board of the one
  // before.
  EXPECT_EQ(boards.made.size(), 6u);
  for (int round = 1; round <= 3; ++round) {
    EXPECT_TRUE(FlashHolds(*boards.made[{0, round}].port, kBlink)) << round;
    EXPECT_NE(r.err.find("kakikomi-cli: round " + std::to_string(round) + "\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("round " + std::to_string(round) + ": 1 of 2 written (exit status 80)"),
              std::string::npos)
        << r.out;
  }
  // B fails in each round and A is written in each, which makes 3 of 6.
  EXPECT_NE(r.out.find("3 rounds, 3 of 6 boards written"), std::string::npos) << r.out;
  // The prompt counts the boards to be changed, the failed one among them.
  EXPECT_NE(r.err.find("round 1 done: put the next 2 boards into boot mode, reset them and press "
                       "Enter"),
            std::string::npos);
  EXPECT_EQ(r.status, kExitSomeBoardsFailed);
}

TEST(Boards, ShortNamesAreTheDevicesLastPartUnlessTwoShareIt) {
  // A name without a folder, such as COM3, stays as it is.
  EXPECT_EQ(ShortPortNames({"/dev/ttyUSB0", "/dev/ttyUSB1", "COM3"}),
            (std::vector<std::string>{"ttyUSB0", "ttyUSB1", "COM3"}));
  // Only the two that would both be "tty" keep their full path; the third is still shortened.
  EXPECT_EQ(ShortPortNames({"/a/tty", "/b/tty", "/dev/ttyS0"}),
            (std::vector<std::string>{"/a/tty", "/b/tty", "ttyS0"}));
}

}  // namespace
}  // namespace kakikomi::cli
