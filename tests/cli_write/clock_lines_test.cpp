// The 3069F's clock as the command line answers its question: the question
// offers the clock the write takes, so the answer is Yes with where that
// clock came from; a clock nobody gave told before the write, and
// the hint after a rate not confirmed naming that clock's source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/verbs.h"
#include "serial/clock.h"
#include "sim/sim.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

struct ClockRun {
  int status = -1;
  std::string out, err;
};

// A 3069F write with the settings file ini (none when empty) against a
// board whose serial unit runs at board_mhz (0: whatever the host names).
ClockRun Write3069(const std::string& ini, const std::vector<std::string>& options,
                   double board_mhz = 0) {
  test::TempDir dir("cli-clock");
  if (!ini.empty()) dir.Write("Mon0.ini", ini);
  VirtualClock clock;
  sim::Options board;
  board.chip = Chip::H8_3069F;
  board.erase_ms = 50;
  board.serial_clock_mhz = board_mhz;
  sim::SimPort port(board, clock);
  std::vector<std::string> args{"write", "--dir", dir.path(), "--cpu", "3069F", "-p", "sim"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(kBlink);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ClockRun r;
  r.status = RunWriteOn(args, "", port, clock);
  r.err = ::testing::internal::GetCapturedStderr();
  r.out = ::testing::internal::GetCapturedStdout();
  return r;
}

TEST(ClockLines, TheAnswerIsWordedAsTheOneGiven) {
  struct Case {
    const char* name;
    std::string ini;
    std::vector<std::string> options;
    const char* line;  // after "kakikomi-cli: "
    const char* from;  // the question event's clock_from
    bool assumed;      // the warning before the write
  };
  const Case cases[] = {
      {"given_as_stored",
       "[CPU]\nClk69= 2000\n",
       {"--clock", "20"},
       "H8/3069Fのクロックは 20 MHzです。 -> Yes (--clock 20)",
       "option",
       false},
      {"given_over_another_stored",
       "[CPU]\nClk69= 2500\n",
       {"--clock", "20"},
       "H8/3069Fのクロックは 20 MHzです。 -> Yes (--clock 20)",
       "option",
       false},
      {"stored",
       "[CPU]\nClk69= 2000\n",
       {},
       "H8/3069Fのクロックは 20 MHzです。 -> Yes (the stored clock)",
       "stored",
       false},
      {"neither",
       "",
       {},
       "H8/3069Fのクロックは 25 MHzです。 -> Yes (no clock given nor stored)",
       "assumed",
       true},
  };
  const std::string warning =
      "kakikomi-cli: warning: no clock given (--clock) nor stored (Clk69 in Mon0.ini): the "
      "H8/3069F is taken to run at 25 MHz\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClockRun text = Write3069(c.ini, c.options);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.err.find(std::string("kakikomi-cli: ") + c.line + "\n"), std::string::npos)
        << text.err;
    const std::size_t told = text.err.find(warning);
    if (c.assumed) {
      // Told before the write starts: before the boot-mode reminder.
      EXPECT_LT(told, text.err.find("ブート・モードにしてリセット・スタートしてください。"))
          << text.err;
    } else {
      EXPECT_EQ(told, std::string::npos) << text.err;
    }
    std::vector<std::string> json_options = c.options;
    json_options.push_back("--json");
    const ClockRun json = Write3069(c.ini, json_options);
    EXPECT_NE(json.out.find(std::string(R"("clock_from":")") + c.from + "\""), std::string::npos)
        << json.out;
    EXPECT_EQ(json.out.find("clock_assumed") != std::string::npos, c.assumed) << json.out;
  }
}

// A board whose clock is not the one the write took: the rate it took is
// never confirmed, and the hint names the clock the write was told.
TEST(ClockLines, TheRateHintNamesTheClocksSource) {
  struct Case {
    const char* name;
    std::string ini;
    std::vector<std::string> options;
    const char* part;
  };
  const Case cases[] = {
      {"given", "", {"--clock", "25"}, "the clock given (--clock) is likely not the board's"},
      {"stored", "[CPU]\nClk69= 2500\n", {}, "the stored clock (Clk69 in Mon0.ini) is"},
      {"neither", "", {}, "the 25 MHz taken when no clock is given nor stored is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClockRun r = Write3069(c.ini, c.options, 16.0);
    // The boot program refuses the confirmation it could not read.
    EXPECT_EQ(r.out.rfind("エラーが発生しました。もう一度最初からお願いします。196\n", 0), 0u)
        << r.out << r.err;
    EXPECT_NE(r.out.find(c.part), std::string::npos) << r.out;
    if (std::string(c.name) != "given") {
      EXPECT_EQ(r.out.find("given (--clock)"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace kakikomi::cli
