// --quiet: the outcome on stdout and, after the 3069F's check, one line on
// stderr of what the check found; nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "tests/cli_write/in_process_write.h"

namespace kakikomi::cli {
namespace {

using test_support::CliRun;
using test_support::WriteInProcess;

// Runs one write per table row in process against a simulated board, always with --quiet, and
// compares the captured stdout and stderr. A row picks the chip, the verify options and the faults
// the board is given. Only line counts and the start of the stderr line are compared.
const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

TEST(Quiet, TheOutcomeAndOneLineForTheCheck) {
  struct Case {
    const char* name;
    Chip chip;
    std::vector<std::string> options;
    std::vector<std::string> faults;
    const char* line;  // the one line on stderr; nullptr: none
  };
  // Each expected text is a prefix: in the sum rows it stops just before the value, so a changed
  // fixture does not break them.
  const Case cases[] = {
      {"sum", Chip::H8_3069F, {}, {}, "kakikomi-cli: verified: the H8's sum of its flash is "},
      {"read",
       Chip::H8_3069F,
       {"--verify", "read"},
       {},
       "kakikomi-cli: verified: every written block read back as written"},
      {"differs",
       Chip::H8_3069F,
       {},
       {"sum=flip:3", "read=flip:5"},
       "kakikomi-cli: the flash differs from the image: the H8's sum of its flash is "},
      {"not_verified",
       Chip::H8_3069F,
       {},
       {"sum=wrong:807F"},
       "kakikomi-cli: the write stands, but it could not be verified: the H8's boot program "
       "does not take it"},
      {"asked_not_run",
       Chip::H8_3069F,
       {"--verify", "sum"},
       {"sum=silence"},
       "kakikomi-cli: the write stands, but it could not be verified: no answer"},
      {"no_check", Chip::H8_3069F, {"--verify", "none"}, {}, nullptr},
      {"writer_chip", Chip::H8_3052F, {}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<sim::Fault> faults;
    for (const std::string& text : c.faults) {
      sim::Fault f;
      std::string why;
      // ASSERT ends the whole test here, so a mistyped fault cannot run as a board without faults.
      ASSERT_TRUE(sim::ParseFault(text, &f, &why)) << why;
      faults.push_back(f);
    }
    std::vector<std::string> options = c.options;
    options.push_back("--quiet");
    const CliRun r = WriteInProcess(c.chip, kBlink, options, faults);
    // The outcome: its message, its English, and a failure's hint.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), r.status == 21 ? 3 : 2) << r.out;
    // With no line expected, stderr must be empty to the byte, and the prefix checks below must
    // not see the null pointer.
    if (c.line == nullptr) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // rfind with position 0 matches only at the very start, so with the count of one newline
    // nothing can come before the expected line.
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace kakikomi::cli
