// The check after a 3069F write against the simulated board in virtual
// time: the boot program's sum and the read-back, in the standard and the
// fast dialogue, with the board's sum or bytes wrong, refused or silent.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/outcome_hints.h"
#include "flashwrite/outcomes.h"
#include "tests/flashwrite/rig.h"

namespace kakikomi::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Data = std::map<uint32_t, Bytes>;

sim::Fault FaultOf(const std::string& text) {
  sim::Fault f;
  std::string error;
  EXPECT_TRUE(sim::ParseFault(text, &f, &error)) << error;
  return f;
}

struct VerifyRig : Rig {
  VerifyRig(std::vector<std::string> faults, Verify how, bool fast)
      : Rig(Board(std::move(faults))) {
    op.answers = {Answer::Yes};
    mode = {.fast = fast, .rate = 0, .verify = how};
  }
  static sim::Options Board(std::vector<std::string> faults) {
    sim::Options o;
    o.chip = Chip::H8_3069F;
    o.erase_ms = 50;
    for (const std::string& f : faults) o.faults.push_back(FaultOf(f));
    return o;
  }
  // The image's bytes, the rest of the user MAT erased, summed as the
  // boot program sums its flash.
  uint32_t ImageSum() const {
    uint32_t sum = 0;
    for (uint8_t b : ExpectedFlash()) sum += b;
    return sum;
  }
  // The host's read requests: address and size of each.
  std::vector<std::pair<uint32_t, uint32_t>> Reads() {
    const Bytes sent = HostBytes();
    std::vector<std::pair<uint32_t, uint32_t>> reads;
    for (std::size_t i = 0; i + 12 <= sent.size(); ++i) {
      if (sent[i] != 0x52 || sent[i + 1] != 0x09 || sent[i + 2] != 0x01) continue;
      auto big = [&](std::size_t at) {
        return uint32_t{sent[at]} << 24 | uint32_t{sent[at + 1]} << 16 |
               uint32_t{sent[at + 2]} << 8 | sent[at + 3];
      };
      reads.emplace_back(big(i + 3), big(i + 7));
      i += 11;
    }
    return reads;
  }
};

// Two runs of data: one of 40 blocks (more than a piece holds), one byte far up.
Data TwoRuns() {
  Bytes run(40 * 128);
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<uint8_t>(i * 5 + 3);
  return {{0x1000, run}, {0x60001, Bytes{0x12}}};
}

struct Case {
  const char* name;
  Verify how;
  std::vector<std::string> faults;
  uint8_t code;
  enum { Verified, Mismatch, Refused, Silent, Garbled } seen;
  std::optional<uint32_t> address;  // the first differing address reported
};

class VerifyTest : public ::testing::TestWithParam<bool> {};

TEST_P(VerifyTest, WhatTheBoardAnswersDecidesTheOutcome) {
  const bool fast = GetParam();
  // The first read piece covers 0x1000 to 0x1FFF; byte 0x25 of it is 0x1025.
  const Case cases[] = {
      {"sum_equal", Verify::Sum, {}, 20, Case::Verified, std::nullopt},
      {"sum_differs", Verify::Sum, {"sum=flip:3"}, 21, Case::Mismatch, std::nullopt},
      {"sum_and_byte_differ",
       Verify::Sum,
       {"sum=flip:3", "read:0=flip:37"},
       21,
       Case::Mismatch,
       0x1025},
      {"sum_refused", Verify::Sum, {"sum=wrong:807F"}, 20, Case::Refused, std::nullopt},
      {"sum_silent", Verify::Sum, {"sum=silence"}, 20, Case::Silent, std::nullopt},
      {"sum_bad_checksum",
       Verify::Sum,
       {"sum=wrong:5B0400000000FF"},
       20,
       Case::Garbled,
       std::nullopt},
      {"read_equal", Verify::Read, {}, 20, Case::Verified, std::nullopt},
      {"read_byte_differs", Verify::Read, {"read:0=flip:37"}, 21, Case::Mismatch, 0x1025},
      {"read_last_piece_differs", Verify::Read, {"read:2=flip:0"}, 21, Case::Mismatch, 0x60000},
      {"read_refused", Verify::Read, {"read=wrong:D22A"}, 20, Case::Refused, std::nullopt},
      {"read_silent_midway", Verify::Read, {"read:1=silence"}, 20, Case::Silent, std::nullopt},
  };
  for (const Case& c : cases) {
    VerifyRig rig(c.faults, c.how, fast);
    rig.SetImage(TwoRuns());
    rig.Run();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rig.result.code, c.code);
    EXPECT_EQ(rig.result.success, c.code == 20);
    EXPECT_EQ(rig.result.id, c.code == 20 ? OutcomeId::Success : OutcomeId::VerifyMismatch);
    EXPECT_EQ(rig.sim->target().Flash(), rig.ExpectedFlash());
    EXPECT_TRUE(rig.sim->target().Deviations().empty()) << rig.sim->target().Deviations().front();
    EXPECT_EQ(rig.op.verified.size(), c.seen == Case::Verified ? 1u : 0u);
    EXPECT_EQ(rig.op.mismatches.size(), c.seen == Case::Mismatch ? 1u : 0u);
    const bool unverified =
        c.seen == Case::Refused || c.seen == Case::Silent || c.seen == Case::Garbled;
    ASSERT_EQ(rig.op.unverified.size(), unverified ? 1u : 0u);
    ASSERT_FALSE(rig.op.text2.empty());
    const std::string& line = rig.op.text2.back();
    switch (c.seen) {
      case Case::Verified:
        EXPECT_EQ(rig.op.verified[0].sum, rig.ImageSum());
        if (c.how == Verify::Sum) {
          EXPECT_EQ(line, fmt::format("照合しました（チェックサム {:08X}）", rig.ImageSum()));
        } else {
          EXPECT_EQ(line, "照合しました（読み出し 5248 バイト）");
        }
        break;
      case Case::Mismatch: {
        const VerifyMismatch& m = rig.op.mismatches[0];
        EXPECT_EQ(m.how, c.how);
        EXPECT_EQ(m.address, c.address);
        if (c.how == Verify::Sum) {
          EXPECT_EQ(m.image_sum, rig.ImageSum());
          // The low byte of the board's sum, inverted.
          const uint32_t low = rig.ImageSum() & 0xFF;
          EXPECT_EQ(m.flash_sum, (rig.ImageSum() & ~0xFFu) | (low ^ 0xFF));
          EXPECT_NE(line.find(fmt::format("{:08X}", m.flash_sum)), std::string::npos) << line;
          // Every written block was read back and none differed but the flipped one.
          EXPECT_TRUE(m.written_blocks_read);
        }
        if (c.address) {
          const uint8_t written = rig.ExpectedFlash()[*c.address];
          EXPECT_EQ(m.written, written);
          EXPECT_EQ(m.read, static_cast<uint8_t>(written ^ 0xFF));
          EXPECT_NE(line.find(fmt::format("アドレス {:06X}", *c.address)), std::string::npos)
              << line;
        }
        EXPECT_EQ(std::string(rig.result.message), "書き込んだ内容が一致しません。");
        break;
      }
      case Case::Refused:
        EXPECT_EQ(rig.op.unverified[0].why, NotVerifiedWhy::Refused);
        EXPECT_EQ(rig.op.unverified[0].error, c.how == Verify::Sum ? 0x7F : 0x2A);
        EXPECT_TRUE(line.starts_with("照合できませんでした")) << line;
        break;
      case Case::Silent:
        EXPECT_EQ(rig.op.unverified[0].why, NotVerifiedWhy::Silent);
        EXPECT_TRUE(line.starts_with("照合できませんでした")) << line;
        break;
      case Case::Garbled:
        EXPECT_EQ(rig.op.unverified[0].why, NotVerifiedWhy::Garbled);
        break;
    }
    // The check comes after the end of programming, and the port is closed
    // before the outcome is told.
    const Bytes sent = rig.HostBytes();
    const Bytes end{0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4};
    const auto at_end = std::search(sent.begin(), sent.end(), end.begin(), end.end());
    ASSERT_NE(at_end, sent.end());
    EXPECT_EQ(*(at_end + 6), c.how == Verify::Sum ? 0x4B : 0x52);
    EXPECT_FALSE(rig.op.port_open_at_outcome);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialogue, VerifyTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "fast" : "standard"; });

TEST(Verify3069, SilenceIsWaitedForFifteenHundredMilliseconds) {
  for (const bool silent : {false, true}) {
    VerifyRig rig(silent ? std::vector<std::string>{"sum=silence"} : std::vector<std::string>{},
                  Verify::Sum, false);
    rig.SetImage(TwoRuns());
    std::optional<int64_t> closed_at;
    rig.op.port_is_open = [&] {
      closed_at = rig.clock.NowMicros();
      return rig.sim->is_open();
    };
    rig.Run();
    ASSERT_TRUE(closed_at);
    const int64_t waited = *closed_at - rig.LastHostByteAt();
    if (silent) {
      EXPECT_GE(waited, 1'500'000);
      EXPECT_LT(waited, 1'600'000);
    } else {
      EXPECT_LT(waited, 100'000);  // the reply's seven bytes at 19200 bit/s
    }
  }
}

TEST(Verify3069, ReadsOnlyTheWrittenBlocksInPiecesOfAtMostFourKilobytes) {
  VerifyRig rig({}, Verify::Read, true);
  rig.SetImage(TwoRuns());
  rig.Run();
  ASSERT_EQ(rig.result.code, 20);
  const std::vector<std::pair<uint32_t, uint32_t>> want{
      {0x1000, 4096}, {0x2000, 1024}, {0x60000, 128}};
  EXPECT_EQ(rig.Reads(), want);
  // The progress goes from nothing to all of it, piece by piece.
  ASSERT_EQ(rig.op.read_progress.size(), 4u);
  EXPECT_EQ(rig.op.read_progress.front(), std::make_pair(int64_t{0}, int64_t{5248}));
  EXPECT_EQ(rig.op.read_progress[1].first, 4096);
  EXPECT_EQ(rig.op.read_progress.back(), std::make_pair(int64_t{5248}, int64_t{5248}));
}

TEST(Verify3069, TheSumOfASparseImageCountsItsErasedBlocksAsFF) {
  // Few bytes, far apart: nearly all of the 512 KB is erased.
  const Data sparse{{0x0, Bytes{0x00, 0x01}}, {0x7FFFF, Bytes{0x10}}};
  VerifyRig rig({}, Verify::Sum, false);
  rig.SetImage(sparse);
  rig.Run();
  ASSERT_EQ(rig.result.code, 20);
  ASSERT_EQ(rig.op.verified.size(), 1u);
  EXPECT_EQ(rig.op.verified[0].sum, (512u * 1024 - 3) * 0xFF + 0x00 + 0x01 + 0x10);
  EXPECT_EQ(ByteSum(rig.image.ImageBuffer, 512 * 1024), rig.op.verified[0].sum);
}

TEST(Verify3069, TheStandardDialoguesBytesBeforeTheCheckAreUnchanged) {
  struct Sent {
    Bytes bytes;
    std::vector<int64_t> at;
  };
  auto run = [](Verify how) {
    VerifyRig rig({}, how, false);
    rig.SetImage(TwoRuns());
    rig.Run();
    EXPECT_EQ(rig.result.code, 20);
    Sent s;
    for (const auto& e : rig.sim->target().Transcript()) {
      if (!e.from_host) continue;
      s.bytes.push_back(e.byte);
      s.at.push_back(e.at_us);
    }
    return s;
  };
  const Sent none = run(Verify::None);
  const Sent sum = run(Verify::Sum);
  ASSERT_EQ(sum.bytes.size(), none.bytes.size() + 1);
  EXPECT_TRUE(std::equal(none.bytes.begin(), none.bytes.end(), sum.bytes.begin()));
  EXPECT_EQ(sum.bytes.back(), 0x4B);
  // And at the same moments.
  EXPECT_TRUE(std::equal(none.at.begin(), none.at.end(), sum.at.begin()));
}

// A line that goes away while the flash is checked (the adapter pulled
// mid read-back) is no board that cannot be checked: the write's blocks all
// stand, and what is told is the line gone during the check.
TEST(Verify3069, AHangUpDuringTheCheckIsToldAsTheLineGone) {
  struct Case {
    const char* name;
    Verify how;
    const char* fault;
    bool fast;
  } cases[] = {
      {"read_first_piece", Verify::Read, "read=hangup", false},
      {"read_second_piece_fast", Verify::Read, "read:1=hangup", true},
      {"sum", Verify::Sum, "sum=hangup", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerifyRig rig({c.fault}, c.how, c.fast);
    rig.SetImage(TwoRuns());
    rig.Run();
    EXPECT_EQ(rig.result.code, 20);
    EXPECT_FALSE(rig.result.line_lost.empty());
    EXPECT_EQ(rig.sim->target().Flash(), rig.ExpectedFlash());
    EXPECT_TRUE(rig.op.unverified.empty());
    EXPECT_TRUE(rig.op.verified.empty());
    EXPECT_EQ(HintOf(rig.result, std::nullopt).id, HintId::CheckLineLost);
    const std::string words = cli::OutcomeHint(rig.result, std::nullopt);
    EXPECT_NE(words.find("the line went away during the check"), std::string::npos) << words;
    EXPECT_EQ(words.find("could not be verified"), std::string::npos) << words;
    EXPECT_FALSE(rig.op.port_open_at_outcome);
  }
}

}  // namespace
}  // namespace kakikomi::test
