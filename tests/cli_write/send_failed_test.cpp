// write when a send fails: the command line answers Abort, says so even
// with --quiet, closes the port and ends with status 70; run in process
// against the simulated board, with a port that fails one write.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "cli/verbs.h"
#include "serial/clock.h"
#include "serial/forwarding_port.h"
#include "sim/sim.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

// Fails the fail_at-th write (from 1), with reason; a write tried again
// after it goes through.
class FailingPort final : public ForwardingPort {
 public:
  FailingPort(PortServices& inner, int fail_at, std::string reason)
      : ForwardingPort(inner), fail_at_(fail_at), reason_(std::move(reason)) {}
  bool Write(int h, const uint8_t* data, int count) override {
    if (++writes == fail_at_) return false;
    return inner().Write(h, data, count);
  }
  std::string FailureReason() const override { return reason_; }
  int writes = 0;

 private:
  int fail_at_;
  std::string reason_;
};

struct SendCase {
  Chip chip;
  int fail_at;  // the first write is the boot mode's first 0x00
  std::string reason;
  std::vector<std::string> options;
};

class SendFailed : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendFailed, AbortsClosesThePortAndEndsWith70) {
  const SendCase& c = GetParam();
  kakikomi::test::TempDir dir("cli-send-failed");
  kakikomi::test::CopyStandInWriters(dir.path());
  VirtualClock clock;
  sim::Options board;
  board.chip = c.chip;
  board.erase_ms = 50;
  sim::SimPort sim_port(board, clock);
  FailingPort port(sim_port, c.fail_at, c.reason);
  std::vector<std::string> args{
      "write", "--dir", dir.path(), "--cpu", std::string(RowOf(c.chip).menu_caption), "-p", "sim"};
  if (RowOf(c.chip).clock_from_user) args.insert(args.end(), {"--clock", "20"});
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(kBlink);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = RunWriteOn(args, "", port, clock);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(status, kExitSoftware) << err;
  // Abort is the only answer: the failed write is not tried again.
  EXPECT_EQ(port.writes, c.fail_at) << err;
  EXPECT_EQ(sim_port.opens, 1);
  EXPECT_EQ(sim_port.closes, 1);
  EXPECT_FALSE(sim_port.is_open());
  const std::string said = "kakikomi-cli: the send failed: " + c.reason + "\n";
  if (c.reason.empty()) {
    EXPECT_EQ(err.find("the send failed"), std::string::npos) << err;
  } else {
    EXPECT_NE(err.find(said), std::string::npos) << err;
  }
  const size_t abort = err.find(" -> Abort\n");
  ASSERT_NE(abort, std::string::npos) << err;
  if (!c.reason.empty()) {
    EXPECT_LT(err.find(said), abort) << err;
  }
  EXPECT_NE(err.find("kakikomi-cli: the write ended: send aborted\n", abort), std::string::npos)
      << err;

  const bool json = std::find(c.options.begin(), c.options.end(), "--json") != c.options.end();
  if (!json) {
    // No outcome: the write did not come to one.
    EXPECT_EQ(out, "");
    return;
  }
  const size_t question =
      out.find(R"({"event":"question","question":"send_failed","answer":"abort"})");
  EXPECT_NE(question, std::string::npos) << out;
  EXPECT_EQ(out.find(R"("event":"outcome")"), std::string::npos) << out;
  const std::string ended =
      R"({"event":"ended","exit_status":70,"port":"sim","reason":"send aborted","detail":"send aborted"})";
  ASSERT_GE(out.size(), ended.size() + 1);
  EXPECT_EQ(out.substr(out.size() - ended.size() - 1), ended + "\n") << out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, SendFailed,
    ::testing::Values(
        SendCase{.chip = Chip::H8_3048F, .fail_at = 1, .reason = "Input/output error", .options = {}},
        SendCase{.chip = Chip::H8_3052F, .fail_at = 40, .reason = "Input/output error", .options = {"--quiet"}},
        SendCase{.chip = Chip::H8_3067F, .fail_at = 40, .reason = "", .options = {"--json"}},
        SendCase{.chip = Chip::H8_3069F, .fail_at = 1, .reason = "Resource temporarily unavailable", .options = {"--json", "--quiet"}},
        SendCase{.chip = Chip::H8_3069F, .fail_at = 30, .reason = "Input/output error", .options = {"--json"}}),
    [](const ::testing::TestParamInfo<SendCase>& info) {
      std::string name = std::string(RowOf(info.param.chip).menu_caption) + "_write" +
                         std::to_string(info.param.fail_at);
      for (const std::string& o : info.param.options) name += "_" + o.substr(2);
      return name;
    });
// clang-format on

}  // namespace
}  // namespace kakikomi::cli
