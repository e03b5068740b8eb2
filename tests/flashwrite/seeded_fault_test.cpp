// Random faults of the target, drawn from fixed seeds: whatever the target
// does wrong, a write ends in virtual time with one of the chip's outcomes,
// its message, the port closed and one outcome box; a success leaves the
// image in flash, and a late reply that still comes within its limit does
// not spoil the write. A failing seed is printed so it can be replayed alone.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "images/image.h"
#include "tests/flashwrite/rig.h"

namespace kakikomi::test {
namespace {

using Kind = sim::Fault::Kind;

constexpr int kSeedsPerChip = 50;
constexpr int64_t kVirtualBoundUs = 120'000'000;

// The write ran past the virtual bound: it would not have returned.
struct RanAway : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A reply the target gives while a small image is written, how often it
// comes, how late it may come with the write still succeeding, and from how
// late on the write must fail. 0 where there is no single clear limit: the
// reply is taken after a fixed pause, a late one races the host's own
// matching loop, or a late ready byte may still be found by the later reads.
struct Step {
  const char* name;
  int occurrences;
  int delay_ok_below_ms;
  int delay_fails_from_ms;
};

int WriterLength(Chip chip) {
  ImageState image;
  const std::string path = StandInWriter(RowOf(chip).writer_file);
  const LoadResult r = chip == Chip::H8_3048F   ? SetRamImage(image, path)
                       : chip == Chip::H8_3052F ? SetRamImage52(image, path)
                                                : SetRamImage67(image, path);
  if (!r.ok) throw std::runtime_error("writer fixture does not load: " + path);
  return r.length;
}

// The limits leave room for the line time, the target's programming time and
// the pauses the host makes before it starts waiting: a 1500 ms wait is met
// below 1300 and missed from 1800, the 10 s wait for the download is met
// below 9000, the 15 s wait for the erase (which itself takes 2 s) is met
// below 12000 and missed from 13500.
constexpr Step Wait1500(const char* name, int occurrences) {
  return {name, occurrences, 1300, 1800};
}

std::vector<Step> StepsOf(Chip chip) {
  switch (chip) {
    case Chip::H8_3048F: {
      const int echoes = WriterLength(chip) + 2;
      return {{"match", 1, 0, 0},      {"55", 1, 0, 0},       {"echo", echoes, 9000, 0},
              {"ready", 1, 9000, 0},   Wait1500("clock", 1),  Wait1500("writestart", 1),
              Wait1500("blockreq", 2), Wait1500("endreq", 1), Wait1500("end", 1)};
    }
    case Chip::H8_3052F: {
      const int echoes = WriterLength(chip) + 2;
      return {{"match", 1, 0, 0},    {"55", 1, 0, 0},         {"echo", echoes, 9000, 0},
              {"ready", 1, 9000, 0}, Wait1500("clock", 1),    Wait1500("blockprompt", 2),
              Wait1500("Y", 1),      Wait1500("blocknum", 1), Wait1500("data", 128)};
    }
    case Chip::H8_3067F: {
      const int echoes = WriterLength(chip) + 2;
      // 100 bytes in 32-byte blocks: four blocks, five prompts.
      return {{"match", 1, 0, 0},    {"55", 1, 0, 0},         {"echo", echoes, 9000, 0},
              {"ready", 1, 9000, 0}, Wait1500("clock", 1),    Wait1500("blockprompt", 5),
              Wait1500("Y", 4),      Wait1500("blocknum", 4), Wait1500("blocknumlo", 4),
              Wait1500("data", 128)};
    }
    case Chip::H8_3069F:
      return {{"match", 1, 0, 0},       {"55", 1, 0, 0},
              {"inquiry", 1, 0, 0},     Wait1500("device", 1),
              Wait1500("clockmode", 1), Wait1500("bitrate", 1),
              Wait1500("confirm", 1),   {"progstate", 1, 12000, 13500},
              Wait1500("progsel", 1),   Wait1500("prog", 1),
              Wait1500("progend", 1)};
  }
  return {};
}

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Silence:
      return "silence";
    case Kind::Wrong:
      return "wrong";
    case Kind::Delay:
      return "delay";
    case Kind::Hangup:
      return "hangup";
    case Kind::Garbage:
      return "garbage";
    case Kind::Flip:
      return "flip";
  }
  return "?";
}

// The fault as the simulator's --fault argument would give it.
std::string FaultText(const sim::Fault& f) {
  std::string s = fmt::format("{}:{}={}", sim::FaultStepName(f.step), f.k, KindName(f.kind));
  if (f.kind == Kind::Delay) s += fmt::format(":{}", f.ms);
  if (!f.bytes.empty()) {
    s += ":";
    for (uint8_t b : f.bytes) s += fmt::format("{:02X}", b);
  }
  return s;
}

// What the operator answers when a send fails after a hangup.
enum class SendFailurePlan { Ignore, RetryThenIgnore, Abort };

struct Draw {
  std::vector<sim::Fault> faults;
  SendFailurePlan plan = SendFailurePlan::Ignore;
  bool expect_success = false;  // only late replies, each within its limit
  std::string text;
};

Draw DrawFaults(Chip chip, unsigned seed) {
  std::mt19937 rng(seed * 4u + static_cast<unsigned>(chip));
  auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::vector<Step> steps = StepsOf(chip);
  Draw d;
  const int count = uniform(1, 2);
  bool only_delays = true;
  int delay_sum = 0;
  int tightest = INT32_MAX;
  for (int i = 0; i < count; ++i) {
    const Step& step =
        steps[static_cast<std::size_t>(uniform(0, static_cast<int>(steps.size()) - 1))];
    sim::Fault f;
    f.step = sim::FaultStepNamed(step.name).value();
    f.k = uniform(0, step.occurrences - 1);
    f.kind = static_cast<Kind>(uniform(0, 4));
    switch (f.kind) {
      case Kind::Wrong:
      case Kind::Garbage: {
        // Half of them with the simulator's own bytes.
        const int n = uniform(0, 1) == 0 ? 0 : uniform(1, 4);
        for (int b = 0; b < n; ++b) f.bytes.push_back(static_cast<uint8_t>(uniform(0, 255)));
        break;
      }
      case Kind::Delay:
        f.ms = step.delay_ok_below_ms > 0 && uniform(0, 1) == 0
                   ? uniform(0, step.delay_ok_below_ms - 1)
                   : uniform(0, 20000);
        break;
      default:
        break;
    }
    if (f.kind == Kind::Delay && step.delay_ok_below_ms > 0) {
      delay_sum += f.ms;
      tightest = std::min(tightest, step.delay_ok_below_ms);
    } else {
      only_delays = false;
    }
    d.faults.push_back(std::move(f));
  }
  d.plan = static_cast<SendFailurePlan>(uniform(0, 2));
  // Late replies within their own limits, and together within the tightest
  // one, so no shared deadline can be missed either.
  d.expect_success = only_delays && delay_sum < tightest;

  d.text = fmt::format("seed {} chip {}:", seed, RowOf(chip).name);
  for (const sim::Fault& f : d.faults) d.text += " --fault " + FaultText(f);
  return d;
}

// Runs one write against a target with these faults and checks what must
// hold whatever they were. Returns the rig for the checks of the caller, or
// null when the write did not return or the program ended.
std::unique_ptr<Rig> WriteAndCheck(Chip chip, const std::vector<sim::Fault>& faults,
                                   SendFailurePlan plan) {
  sim::Options o;
  o.chip = chip;
  o.faults = faults;
  auto rig = std::make_unique<Rig>(o);
  rig->SetImage(PatternImage());
  if (chip == Chip::H8_3069F) rig->op.answers.push_back(Answer::Yes);
  switch (plan) {
    case SendFailurePlan::Ignore:
      rig->op.answers.push_back(Answer::Ignore);
      break;
    case SendFailurePlan::RetryThenIgnore:
      rig->op.answers.push_back(Answer::Retry);
      rig->op.answers.push_back(Answer::Ignore);
      break;
    case SendFailurePlan::Abort:
      rig->op.answers.push_back(Answer::Abort);
      break;
  }
  Rig& r = *rig;
  r.watched->on_call = [&r] {
    if (r.clock.NowMicros() > kVirtualBoundUs) {
      throw RanAway(fmt::format("still running at {} us virtual", r.clock.NowMicros()));
    }
  };

  bool ended = false;
  try {
    r.Run();
  } catch (const ProgramEnded& e) {
    ended = true;
    // Only Abort after a failed send may end the program here.
    EXPECT_EQ(e.reason, EndReason::SendAborted);
    const bool hangup = std::any_of(faults.begin(), faults.end(),
                                    [](const sim::Fault& f) { return f.kind == Kind::Hangup; });
    EXPECT_TRUE(hangup && plan == SendFailurePlan::Abort);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the write did not return: " << e.what();
    return nullptr;
  }
  EXPECT_LE(r.clock.NowMicros(), kVirtualBoundUs);
  EXPECT_FALSE(r.sim->is_open());
  EXPECT_EQ(r.sim->opens, 1);
  EXPECT_EQ(r.sim->closes, 1);
  if (ended) {
    EXPECT_EQ(r.op.outcomes, 0);
    return nullptr;
  }

  const std::vector<uint8_t> codes = OutcomeCodes(chip);
  const uint8_t code = r.result.code;
  EXPECT_TRUE(std::find(codes.begin(), codes.end(), code) != codes.end()) << "code " << int{code};
  const auto& ends = RowOf(chip).ends;
  EXPECT_TRUE(std::find(ends.begin(), ends.end(), r.result.at) != ends.end())
      << "step " << int(r.result.at) << " is none the chip's write ends at";
  EXPECT_FALSE(OutcomeMessage(chip, code).empty()) << "code " << int{code};
  EXPECT_EQ(std::string(r.result.message), OutcomeMessage(chip, code));
  EXPECT_EQ(r.result.success, code == SuccessCode(chip));
  EXPECT_TRUE(!r.op.busy.empty() && !r.op.busy.back()) << "the busy pointer stays";

  // One box with OK alone, the last one shown, after the port was closed.
  EXPECT_EQ(r.op.outcomes, 1);
  EXPECT_FALSE(r.op.port_open_at_outcome);
  const auto ok_boxes =
      std::count_if(r.op.messages.begin(), r.op.messages.end(),
                    [](const ShownMessage& m) { return m.buttons == Buttons::Ok; });
  EXPECT_EQ(ok_boxes, 1);
  if (r.op.messages.empty()) {
    ADD_FAILURE() << "no message shown";
    return nullptr;
  }
  EXPECT_EQ(r.op.messages.back().text, std::string(r.result.message));
  EXPECT_EQ(r.op.messages.back().buttons, Buttons::Ok);

  if (r.result.success) {
    EXPECT_TRUE(r.sim->target().Flash() == r.ExpectedFlash())
        << "the write reported success but the flash differs from the image";
  }
  return rig;
}

class SeededFaultTest : public ::testing::TestWithParam<Chip> {};

TEST_P(SeededFaultTest, AnyFaultEndsSoundly) {
  const Chip chip = GetParam();
  int successes = 0, failures = 0, expected_successes = 0;
  for (unsigned seed = 0; seed < kSeedsPerChip; ++seed) {
    const Draw d = DrawFaults(chip, seed);
    SCOPED_TRACE(d.text);
    const std::unique_ptr<Rig> rig = WriteAndCheck(chip, d.faults, d.plan);
    if (!rig) continue;
    (rig->result.success ? successes : failures)++;
    if (d.expect_success) {
      ++expected_successes;
      EXPECT_TRUE(rig->result.success)
          << "late replies within their limits ended with code " << int{rig->result.code} << ": "
          << std::string(rig->result.message);
    }
  }
  // The draws must reach both ends, or the checks above were never tried on
  // the paths that matter.
  EXPECT_GT(successes, 0);
  EXPECT_GT(failures, 0);
  EXPECT_GT(expected_successes, 0);
}

// Each reply with a clear limit, late by a drawn time on either side of it.
TEST_P(SeededFaultTest, LateRepliesAroundTheirLimits) {
  const Chip chip = GetParam();
  constexpr unsigned kSeedsPerStep = 4;
  for (const Step& step : StepsOf(chip)) {
    if (step.delay_ok_below_ms == 0) continue;
    for (unsigned seed = 0; seed < kSeedsPerStep; ++seed) {
      std::mt19937 rng(seed * 131u + static_cast<unsigned>(step.occurrences));
      auto uniform = [&rng](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
      };
      sim::Fault f;
      f.step = sim::FaultStepNamed(step.name).value();
      f.kind = Kind::Delay;
      f.k = uniform(0, step.occurrences - 1);
      f.ms = uniform(0, step.delay_ok_below_ms - 1);
      {
        SCOPED_TRACE(
            fmt::format("seed {} chip {}: --fault {}", seed, RowOf(chip).name, FaultText(f)));
        const std::unique_ptr<Rig> rig = WriteAndCheck(chip, {f}, SendFailurePlan::Ignore);
        if (rig) {
          EXPECT_TRUE(rig->result.success) << "ended with code " << int{rig->result.code};
        }
      }
      if (step.delay_fails_from_ms == 0) continue;
      f.ms = uniform(step.delay_fails_from_ms, step.delay_fails_from_ms + 5000);
      SCOPED_TRACE(
          fmt::format("seed {} chip {}: --fault {}", seed, RowOf(chip).name, FaultText(f)));
      const std::unique_ptr<Rig> rig = WriteAndCheck(chip, {f}, SendFailurePlan::Ignore);
      if (rig) {
        EXPECT_FALSE(rig->result.success) << "a reply past its limit was still taken";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, SeededFaultTest,
                         ::testing::Values(Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F,
                                           Chip::H8_3069F),
                         [](const ::testing::TestParamInfo<Chip>& i) {
                           return std::string(RowOf(i.param).menu_caption);
                         });

}  // namespace
}  // namespace kakikomi::test
