// --fast reaches the 3052F's and 3067F's block dialogue: an echo sent ahead
// that comes back wrong gets the hint to write without fast mode, which the
// standard dialogue's same fault does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli_write/in_process_write.h"

namespace kakikomi::cli {
namespace {

const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

sim::Fault WrongEcho() {
  sim::Fault f;
  std::string why;
  EXPECT_TRUE(sim::ParseFault("data:5=wrong", &f, &why)) << why;
  return f;
}

TEST(CliFast, AWrongEchoSentAheadIsToldWithTheNoFastHint) {
  for (const Chip chip : {Chip::H8_3052F, Chip::H8_3067F}) {
    for (const bool fast : {false, true}) {
      SCOPED_TRACE(std::string(RowOf(chip).name) + (fast ? " --fast" : " standard"));
      const std::vector<std::string> options = fast ? std::vector<std::string>{"--fast", "--quiet"}
                                                    : std::vector<std::string>{"--quiet"};
      const test_support::CliRun run =
          test_support::WriteInProcess(chip, kBlink, options, {WrongEcho()});
      EXPECT_NE(run.status, 0) << run.err;
      EXPECT_EQ(run.err.find("once more with --no-fast") != std::string::npos, fast) << run.err;
    }
  }
}

// The 3069F's fast rate is the highest of its list up to --max-rate that
// the clock makes, and the rate in use after the raise is what the text and
// the rate event tell. The board runs at 20 MHz.
TEST(CliFast, TheRaisedRateIsCappedByMaxRateAndTold) {
  struct Case {
    std::vector<std::string> options;
    uint32_t raised;
  } cases[] = {
      {{"--fast"}, 76800},  // the default cap, 115200, which 20 MHz misses
      {{"--fast", "--max-rate", "230400"}, 153600},
      {{"--fast", "--max-rate", "76799"}, 57600},
      {{"--rate", "38400"}, 38400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> options = c.options;
    const test_support::CliRun text = test_support::WriteInProcess(Chip::H8_3069F, kBlink, options);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.err.find("the line runs at " + std::to_string(c.raised) + " bit/s from here"),
              std::string::npos)
        << text.err;
    options.push_back("--json");
    const test_support::CliRun json = test_support::WriteInProcess(Chip::H8_3069F, kBlink, options);
    EXPECT_NE(json.out.find(R"({"event":"rate","bit_rate":19200})"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"({"event":"rate","bit_rate":)" + std::to_string(c.raised) +
                            R"(,"raised":true})"),
              std::string::npos)
        << json.out;
  }
}

// The standard dialogue stays at the matched rate: nothing is raised.
TEST(CliFast, TheStandardDialogueTellsNoRaisedRate) {
  const test_support::CliRun r =
      test_support::WriteInProcess(Chip::H8_3069F, kBlink, {"--no-fast", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("\"raised\""), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("from here"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kakikomi::cli
