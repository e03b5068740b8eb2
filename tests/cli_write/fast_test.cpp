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

}  // namespace
}  // namespace kakikomi::cli
