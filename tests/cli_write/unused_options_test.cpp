// An option the chip has no use for is told the same way for every option:
// a warning naming it and the chip, and the write goes on without it. A
// value no chip could take stays bad usage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/verbs.h"
#include "tests/cli_write/in_process_write.h"

namespace kakikomi::cli {
namespace {

using test_support::Bench;
using test_support::CliRun;
using test_support::VerbRun;
using test_support::WriteInProcess;

const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

TEST(UnusedOptions, AreWarnedOfAndLeftOut) {
  struct Case {
    const char* verb;
    Chip chip;
    std::vector<std::string> options;
    const char* option;  // nullptr: every option given is used
  };
  const Case cases[] = {
      {"write", Chip::H8_3052F, {"--clock", "20"}, "--clock"},
      {"write", Chip::H8_3067F, {"--rate", "38400"}, "--rate"},
      {"write", Chip::H8_3048F, {"--fast"}, "--fast"},
      {"write", Chip::H8_3052F, {"--fast", "--max-rate", "230400"}, "--max-rate"},
      {"write", Chip::H8_3052F, {"--verify", "read"}, "--verify read"},
      {"write", Chip::H8_3048F, {"--verify", "sum"}, "--verify sum"},
      {"erase", Chip::H8_3052F, {"--fast"}, "--fast"},
      {"erase", Chip::H8_3067F, {"--clock", "20"}, "--clock"},
      // What the chip does use, and what asks for nothing.
      {"write", Chip::H8_3052F, {"--fast"}, nullptr},
      {"write", Chip::H8_3048F, {"--no-fast", "--verify", "none"}, nullptr},
      {"write", Chip::H8_3069F, {"--rate", "38400", "--verify", "read"}, nullptr},
      {"erase", Chip::H8_3069F, {"--fast"}, nullptr},
  };
  for (const Case& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.verb) + " " + std::string(RowOf(c.chip).name) + " " +
                   (c.option ? c.option : "(all used)") + (json ? " --json" : ""));
      std::vector<std::string> options = c.options;
      if (json) options.push_back("--json");
      Bench bench(c.chip);
      if (std::string(c.verb) == "write") options.push_back(kBlink);
      const VerbRun r = bench.Verb(c.verb, options);
      EXPECT_EQ(r.status, 0) << r.err;
      const std::string warning = std::string("warning: ") + (c.option ? c.option : "") +
                                  " does nothing for the " + std::string(RowOf(c.chip).name);
      if (c.option) {
        EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
        if (json) {
          EXPECT_NE(
              r.out.find(std::string(R"({"event":"warning","kind":"option_unused","option":")") +
                         c.option + R"(","chip":")" + std::string(RowOf(c.chip).name) + "\"}"),
              std::string::npos)
              << r.out;
        }
      } else {
        EXPECT_EQ(r.err.find("does nothing"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("option_unused"), std::string::npos) << r.out;
      }
    }
  }
}

// --rate left out for a writer chip does not switch its fast mode on: the
// 3052F's standard dialogue runs, one echo a byte.
TEST(UnusedOptions, ARateLeftOutLeavesTheStoredMode) {
  const CliRun with_rate = WriteInProcess(Chip::H8_3052F, kBlink, {"--rate", "38400", "--json"});
  const CliRun standard = WriteInProcess(Chip::H8_3052F, kBlink, {"--no-fast", "--json"});
  const CliRun fast = WriteInProcess(Chip::H8_3052F, kBlink, {"--fast", "--json"});
  ASSERT_EQ(with_rate.status, 0) << with_rate.err;
  ASSERT_EQ(standard.status, 0) << standard.err;
  ASSERT_EQ(fast.status, 0) << fast.err;
  const auto seconds = [](const std::string& out) {
    const std::size_t at = out.find("\"seconds\":");
    return at == std::string::npos ? -1.0 : std::stod(out.substr(at + 10));
  };
  EXPECT_EQ(seconds(with_rate.out), seconds(standard.out)) << with_rate.out;
  // The fast dialogue takes another time, which the comparison would see.
  EXPECT_NE(seconds(fast.out), seconds(standard.out)) << fast.out;
}

// A value that cannot be right is bad usage whatever the chip.
TEST(UnusedOptions, ABadValueIsBadUsageForEveryChip) {
  for (const Chip chip : {Chip::H8_3048F, Chip::H8_3052F}) {
    SCOPED_TRACE(RowOf(chip).name);
    Bench bench(chip);
    const VerbRun r = bench.Verb("write", {"--clock", "30", kBlink});
    EXPECT_EQ(r.status, kExitUsage) << r.err;
    EXPECT_NE(r.err.find("ｸﾛｯｸは10～25MHzにしてください。"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kakikomi::cli
