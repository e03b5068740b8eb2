// Erasing a chip against the in-process board in virtual time: a board that
// holds a program is left all 0xFF, with the erase's own outcome, and every
// step of the erase that fails ends as a write's does there.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/flashwrite/rig.h"

namespace kakikomi::test {
namespace {

using Bytes = std::vector<uint8_t>;

sim::Fault FaultOf(const std::string& text) {
  sim::Fault f;
  std::string error;
  EXPECT_TRUE(sim::ParseFault(text, &f, &error)) << error;
  return f;
}

sim::Options Board(Chip chip, std::vector<std::string> faults = {}) {
  sim::Options o;
  o.chip = chip;
  o.erase_ms = 50;
  for (const std::string& f : faults) o.faults.push_back(FaultOf(f));
  return o;
}

// A program at the start and a record near the end of the flash.
std::map<uint32_t, Bytes> Program(Chip chip) {
  std::map<uint32_t, Bytes> data = PatternImage(0, 300);
  data[RowOf(chip).flash_size - 40] = Bytes(16, 0x5A);
  return data;
}

bool AllFF(const Bytes& flash) {
  return std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; });
}

class EraseTest : public ::testing::TestWithParam<Chip> {};

TEST_P(EraseTest, AWrittenBoardIsLeftErased) {
  const Chip chip = GetParam();
  Rig rig(Board(chip));
  rig.op.answers = {Answer::Yes, Answer::Yes};  // the 3069F's clock, twice
  rig.SetImage(Program(chip));
  rig.Run();
  ASSERT_EQ(rig.result.at, Step::Success);
  ASSERT_FALSE(AllFF(rig.sim->target().Flash()));
  const std::size_t host_bytes_of_write = rig.HostBytes().size();

  rig.sim->target().Reset();
  rig.result = rig.writer->Erase(rig.Request(), rig.op);
  EXPECT_EQ(rig.result.at, Step::Erased);
  EXPECT_TRUE(rig.result.success);
  EXPECT_EQ(rig.result.id, OutcomeId::Erased);
  EXPECT_EQ(rig.result.code, CodeAt(chip, Step::Erased));
  EXPECT_EQ(std::string(rig.result.message), "消去が成功しました。");
  EXPECT_TRUE(AllFF(rig.sim->target().Flash()));
  const auto& deviations = rig.sim->target().Deviations();
  EXPECT_TRUE(deviations.empty()) << deviations.front();
  EXPECT_FALSE(rig.op.port_open_at_outcome);

  const Bytes all = rig.HostBytes();
  const Bytes sent(all.begin() + static_cast<std::ptrdiff_t>(host_bytes_of_write), all.end());
  auto ends_with = [&](const Bytes& tail) {
    return sent.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), sent.rbegin());
  };
  switch (chip) {
    case Chip::H8_3048F:
      // The header announces one byte; block 0 carries it, 0xFF; the
      // checksum over it is 0x00.
      EXPECT_TRUE(ends_with({0, 0, 0, 0, 0, 0, 0, 1, 0x11, 0xFF, 0x11, 0x00}));
      break;
    case Chip::H8_3052F:
    case Chip::H8_3067F:
      // 'W', then the writer's '?' answered at once with 'N'.
      EXPECT_TRUE(ends_with({'W', 'N'}));
      break;
    case Chip::H8_3069F:
      // Programming entered (which erases) and selected, ended at once,
      // then the blank check.
      EXPECT_TRUE(ends_with({0x40, 0x43, 0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4, 0x4D}));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, EraseTest, ::testing::ValuesIn(kAllChips), [](const auto& info) {
  return std::string(RowOf(info.param).menu_caption);
});

// A step of the erase that fails ends the erase as a write ends there: its
// step, the chip's code and message, the port closed.
TEST(Erase, EachStepThatFailsEndsAsTheWriteDoes) {
  struct Case {
    Chip chip;
    const char* fault;
    Step at;
  } cases[] = {
      {Chip::H8_3048F, "match=silence", Step::MatchSilent},
      {Chip::H8_3048F, "clock=silence", Step::ClockSilent},
      {Chip::H8_3048F, "writestart=silence", Step::WriteStartSilent},
      {Chip::H8_3048F, "blockreq=silence", Step::BlockRequestSilent},
      {Chip::H8_3048F, "endreq=wrong:13", Step::EndRequestWrong},
      {Chip::H8_3048F, "end=silence", Step::FinalReplySilent},
      {Chip::H8_3052F, "echo:3=wrong", Step::DownloadGarbled},
      {Chip::H8_3052F, "clock=silence", Step::ClockSilent},
      {Chip::H8_3052F, "blockprompt=silence", Step::EndQuerySilent},
      {Chip::H8_3067F, "ready=silence", Step::ReadySilent},
      {Chip::H8_3067F, "blockprompt=wrong", Step::EndQueryWrong},
      {Chip::H8_3069F, "55=wrong", Step::Answer55Wrong},
      {Chip::H8_3069F, "progstate=silence", Step::EraseSilent},
      {Chip::H8_3069F, "progsel=wrong", Step::ProgramSelectRefused},
      {Chip::H8_3069F, "progend=silence", Step::EndSilent},
      // The blank check: silent, an answer it has not, written cells found.
      {Chip::H8_3069F, "blank=silence", Step::BlankSilent},
      {Chip::H8_3069F, "blank=wrong:33", Step::BlankWrong},
      {Chip::H8_3069F, "blank=wrong:CD52", Step::NotBlank},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(RowOf(c.chip).name) + " " + c.fault);
    Rig rig(Board(c.chip, {c.fault}));
    rig.op.answers = {Answer::Yes};
    rig.result = rig.writer->Erase(rig.Request(), rig.op);
    EXPECT_EQ(rig.result.at, c.at);
    EXPECT_FALSE(rig.result.success);
    EXPECT_EQ(rig.result.code, CodeAt(c.chip, c.at));
    ASSERT_EQ(rig.op.results.size(), 1u);
    EXPECT_EQ(rig.op.results[0].code, rig.result.code);
    EXPECT_FALSE(rig.op.port_open_at_outcome);
  }
}

}  // namespace
}  // namespace kakikomi::test
