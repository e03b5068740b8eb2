// The exit status of a 3069F write whose check after the blocks could not
// run: a check named with --verify that did not run is no plain success; the
// check left to its default stands as one, with its warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/verbs.h"
#include "sim/sim.h"
#include "tests/cli_write/in_process_write.h"

namespace kakikomi::cli {
namespace {

using test_support::CliRun;
using test_support::WriteInProcess;

const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

std::vector<sim::Fault> Faults(const std::vector<std::string>& texts) {
  std::vector<sim::Fault> faults;
  for (const std::string& text : texts) {
    sim::Fault f;
    std::string why;
    EXPECT_TRUE(sim::ParseFault(text, &f, &why)) << why;
    faults.push_back(f);
  }
  return faults;
}

TEST(CheckStatus, AnAskedCheckThatCouldNotRunHasAStatusOfItsOwn) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> faults;
    int status;
    const char* err_part;  // nullptr: no line of a check that did not run
    const char* check;     // the outcome event's check
  };
  const Case cases[] = {
      // An older boot program refuses the sum; then no answer to it; then
      // the line goes in the middle of the read-back.
      {"sum_refused",
       {"--verify", "sum"},
       {"sum=wrong:807F"},
       81,
       "(--verify sum) did not run",
       "not_run"},
      {"sum_silent",
       {"--verify", "sum"},
       {"sum=silence"},
       81,
       "(--verify sum) did not run",
       "not_run"},
      {"read_line_gone",
       {"--verify", "read"},
       {"read=hangup"},
       81,
       "(--verify read) did not run",
       "not_run"},
      // The default check: a success, with the line that it could not verify.
      {"default_refused", {}, {"sum=wrong:807F"}, 0, nullptr, "not_run"},
      {"default_line_gone", {}, {"sum=hangup"}, 0, nullptr, "not_run"},
      // Checks that ran: their own ends.
      {"sum_verified", {"--verify", "sum"}, {}, 0, nullptr, "verified"},
      {"read_differs", {"--verify", "read"}, {"read=flip:5"}, 21, nullptr, "differs"},
      {"none", {"--verify", "none"}, {"sum=wrong:807F"}, 0, nullptr, "none"},
  };
  for (const Case& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (json ? " --json" : ""));
      std::vector<std::string> options = c.options;
      if (json) options.push_back("--json");
      const CliRun r = WriteInProcess(Chip::H8_3069F, kBlink, options, Faults(c.faults));
      EXPECT_EQ(r.status, c.status) << r.out << r.err;
      if (c.err_part) {
        EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("exit status 81"), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(r.err.find("did not run"), std::string::npos) << r.err;
      }
      if (json) {
        EXPECT_NE(r.out.find(std::string(R"("check":")") + c.check + R"(","exit_status":)" +
                             std::to_string(c.status) + ","),
                  std::string::npos)
            << r.out;
      } else if (c.status != 21) {
        // The outcome itself is the write's: its blocks all stand.
        EXPECT_EQ(r.out.rfind("書き込みが成功しました。\n", 0), 0u) << r.out;
      }
    }
  }
}

}  // namespace
}  // namespace kakikomi::cli
