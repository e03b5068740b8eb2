// kakikomi-cli erase in process: a board written with a program, then
// erased on the same simulated board in virtual time; the 3069F's blank
// check failures; several boards at once; what the verb takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "cli/verbs.h"
#include "cli/write_boards.h"
#include "flashwrite/outcomes.h"
#include "serial/clock.h"
#include "sim/sim.h"
#include "tests/cli_write/in_process_write.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

using test_support::Bench;
using test_support::VerbRun;

const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

bool AllFF(const std::vector<uint8_t>& flash) {
  return std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; });
}

class EraseVerb : public ::testing::TestWithParam<Chip> {};

TEST_P(EraseVerb, AWrittenBoardIsLeftAllErased) {
  const Chip chip = GetParam();
  Bench bench(chip);
  const VerbRun written = bench.Verb("write", {"--quiet", kBlink});
  ASSERT_EQ(written.status, 0) << written.out << written.err;
  ASSERT_FALSE(AllFF(bench.port().target().Flash()));

  const VerbRun erased = bench.Verb("erase", {});
  EXPECT_EQ(erased.status, 0) << erased.out << erased.err;
  EXPECT_TRUE(AllFF(bench.port().target().Flash()));
  EXPECT_EQ(bench.port().opens, 2);
  EXPECT_NE(erased.out.find("消去が成功しました。"), std::string::npos) << erased.out;
  EXPECT_NE(erased.out.find("the flash has been erased"), std::string::npos) << erased.out;
  EXPECT_EQ(erased.out.find("書き込み"), std::string::npos) << erased.out;
  // The reminder, then what the run does; no file is named.
  EXPECT_NE(erased.err.find("ブート・モードにしてリセット・スタートしてください。"),
            std::string::npos)
      << erased.err;
  EXPECT_NE(erased.err.find("erasing the flash of the " + std::string(RowOf(chip).name)),
            std::string::npos)
      << erased.err;
  EXPECT_EQ(erased.err.find("blink"), std::string::npos) << erased.err;
  const auto& deviations = bench.port().target().Deviations();
  EXPECT_TRUE(deviations.empty()) << deviations.front();
}

TEST_P(EraseVerb, JsonTellsTheEraseAndItsOutcome) {
  const Chip chip = GetParam();
  Bench bench(chip);
  const VerbRun r = bench.Verb("erase", {"--json"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("{\"event\":\"started\"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"erase\":true"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"file\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"meaning\":\"erased\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"code\":" + std::to_string(CodeAt(chip, Step::Erased)) + ","),
            std::string::npos)
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(Chips, EraseVerb,
                         ::testing::Values(Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F,
                                           Chip::H8_3069F),
                         [](const auto& info) {
                           return std::string(RowOf(info.param).menu_caption);
                         });

// The 3069F's blank check: each failure is its own exit status, message
// and hint.
TEST(EraseVerb3069, ABlankCheckThatFailsGivesItsCode) {
  struct Case {
    const char* fault;
    Step at;
    const char* meaning;
    const char* words;  // on stdout
  };
  const Case cases[] = {
      {"blank=wrong:CD52", Step::NotBlank, "not_blank", "the flash is not blank after the erase"},
      {"blank=silence", Step::BlankSilent, "no_answer", "at the blank check after the erase"},
      {"blank=wrong:33", Step::BlankWrong, "wrong_answer", "at the blank check after the erase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    {
      Bench bench(Chip::H8_3069F, {c.fault});
      const VerbRun r = bench.Verb("erase", {});
      EXPECT_EQ(r.status, CodeAt(Chip::H8_3069F, c.at)) << r.out << r.err;
      EXPECT_NE(r.out.find(c.words), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("消去が成功しました。"), std::string::npos) << r.out;
    }
    Bench bench(Chip::H8_3069F, {c.fault});
    const VerbRun r = bench.Verb("erase", {"--json"});
    EXPECT_EQ(r.status, CodeAt(Chip::H8_3069F, c.at));
    EXPECT_NE(r.out.find(std::string("\"meaning\":\"") + c.meaning + "\""), std::string::npos)
        << r.out;
  }
}

TEST(EraseVerbUsage, TakesNoFileAndNoOptionOfTheWritesFile) {
  Bench bench(Chip::H8_3052F);
  for (const std::vector<std::string>& options : {std::vector<std::string>{kBlink},
                                                  {"--save"},
                                                  {"--ignore-checksums"},
                                                  {"--verify", "sum"}}) {
    SCOPED_TRACE(options.front());
    const VerbRun r = bench.Verb("erase", options);
    EXPECT_EQ(r.status, kExitUsage) << r.err;
    EXPECT_NE(r.err.find("see 'kakikomi-cli erase --help'"), std::string::npos) << r.err;
  }
  EXPECT_EQ(bench.port().opens, 0);
  // A file stored by the window is not the erase's either: nothing is
  // loaded, and an unreadable one is no reason to stop.
  {
    std::FILE* ini = std::fopen((bench.dir().path() + "/Mon0.ini").c_str(), "w");
    ASSERT_NE(ini, nullptr);
    std::fputs("[File]\nFLASHFileName=/no/such/file.mot\n", ini);
    std::fclose(ini);
  }
  const VerbRun r = bench.Verb("erase", {"--quiet"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("file.mot"), std::string::npos) << r.err;
}

// Two boards at once, one of them silent: each erased or failed on its own,
// the table tells which.
TEST(EraseVerbBoards, EachBoardIsErasedOnItsOwn) {
  test::TempDir dir("cli-erase-boards");
  test::CopyStandInWriters(dir.path());
  std::vector<std::unique_ptr<VirtualClock>> clocks;
  std::vector<std::unique_ptr<sim::SimPort>> ports;
  BoardSeams seams;
  // Asked for a board's line more than once, the board is the same.
  seams.line = [&](const std::string& device, int index, int) {
    if (static_cast<std::size_t>(index) < ports.size()) {
      return BoardLine{ports[index].get(), clocks[index].get()};
    }
    sim::Options o;
    o.chip = Chip::H8_3067F;
    if (device == "B") {
      sim::Fault silent;
      silent.step = sim::FaultStep::Match;
      o.faults.push_back(silent);
    }
    clocks.push_back(std::make_unique<VirtualClock>());
    ports.push_back(std::make_unique<sim::SimPort>(o, *clocks.back()));
    return BoardLine{ports.back().get(), clocks.back().get()};
  };
  seams.next_round = [] { return false; };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = RunWriteWith(
      {"erase", "--dir", dir.path(), "--cpu", "3067F", "-p", "A", "-p", "B", "--repeat"}, "",
      seams);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, kExitSomeBoardsFailed) << out << err;
  ASSERT_EQ(ports.size(), 2u);
  // A's erase ran to its end as the board expects it; B never answered.
  EXPECT_TRUE(ports[0]->target().Ended());
  EXPECT_TRUE(ports[0]->target().Deviations().empty());
  EXPECT_NE(out.find("消去が成功しました。"), std::string::npos) << out;
  EXPECT_NE(out.find("H8から応答がありません。"), std::string::npos) << out;
  // The rounds' summary counts the boards erased, not written.
  EXPECT_NE(out.find("round 1: 1 of 2 erased (exit status 80)"), std::string::npos) << out;
  EXPECT_NE(out.find("1 round, 1 of 2 boards erased"), std::string::npos) << out;
  EXPECT_NE(err.find("erasing the flash of the H8/3067F on 2 ports"), std::string::npos) << err;
}

}  // namespace
}  // namespace kakikomi::cli
