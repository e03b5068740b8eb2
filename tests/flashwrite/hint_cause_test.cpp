// The hint after a failed write names what went wrong, seen from the line:
// a board of another writer chip, a byte that came back changed, a 3069F
// whose clock was named wrong. Each write runs against the in-process board
// in virtual time; the command line's words are checked beside the hint.
#include <gtest/gtest.h>

#include "cli/outcome_hints.h"
#include "flashwrite/outcomes.h"
#include "tests/flashwrite/rig.h"

namespace kakikomi::test {
namespace {

sim::Fault FaultOf(const std::string& text) {
  sim::Fault f;
  std::string error;
  EXPECT_TRUE(sim::ParseFault(text, &f, &error)) << error;
  return f;
}

// Two blocks of data for every chip (the 3048F's 64, the 3067F's 32 and the
// others' 128 bytes each), so a later block can fail after the first.
std::map<uint32_t, std::vector<uint8_t>> TwoBlocks(Chip chip) {
  return PatternImage(0, 2 * RowOf(chip).block_size);
}

std::vector<Chip> OtherWriterChips(Chip chip) {
  std::vector<Chip> others;
  for (const ChipRow& row : kChips) {
    if (row.chip != chip && !row.writer_file.empty()) others.push_back(row.chip);
  }
  return others;
}

// A board of one writer chip written as another: its boot mode, the
// download's echo, the ready byte and the clock reply are what the chosen
// chip's would be, and the write fails where the dialogues part. The hint
// names the chip choice, not the cable.
TEST(HintCause, ABoardOfAnotherWriterChipIsToldAsSuch) {
  struct Case {
    Chip board, written;
    Step at;
  } cases[] = {
      {Chip::H8_3052F, Chip::H8_3048F, Step::WriteStartSilent},
      {Chip::H8_3067F, Chip::H8_3048F, Step::WriteStartSilent},
      {Chip::H8_3048F, Chip::H8_3052F, Step::BlockQuerySilent},
      {Chip::H8_3067F, Chip::H8_3052F, Step::BlockQuerySilent},
      {Chip::H8_3048F, Chip::H8_3067F, Step::BlockQuerySilent},
      {Chip::H8_3052F, Chip::H8_3067F, Step::BlockNumberSilent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(RowOf(c.board).name) + " written as " +
                 std::string(RowOf(c.written).name));
    sim::Options o;
    o.chip = c.board;
    Rig rig(o);
    rig.chip = c.written;
    rig.SetImage(TwoBlocks(c.written));
    rig.Run();
    EXPECT_EQ(rig.result.at, c.at);
    EXPECT_EQ(rig.result.blocks_done, 0);
    const Hint hint = HintOf(rig.result, std::nullopt);
    EXPECT_EQ(hint.id, HintId::NotTheChosenChip);
    EXPECT_EQ(hint.fits, OtherWriterChips(c.written));
    const std::string words = cli::OutcomeHint(rig.result, std::nullopt);
    EXPECT_NE(words.find("--cpu"), std::string::npos) << words;
    EXPECT_NE(words.find(std::string("as the ") + std::string(RowOf(c.written).name)),
              std::string::npos)
        << words;
    EXPECT_NE(words.find(RowOf(c.board).name), std::string::npos) << words;
    EXPECT_EQ(words.find("cable"), std::string::npos) << words;
  }
}

// The same steps failing on a board of the chosen chip after a block was
// taken, and a board that never answers, keep their own hints: the chip
// hint goes by where the dialogues part, not by the step's name alone.
TEST(HintCause, TheChosenChipFailingLaterIsNoOtherChip) {
  struct Case {
    Chip chip;
    const char* fault;
    Step at;
    HintId hint;
  } cases[] = {
      {Chip::H8_3052F, "blockprompt:1=silence", Step::BlockQuerySilent, HintId::StoppedMidWrite},
      {Chip::H8_3067F, "blocknum:1=silence", Step::BlockNumberSilent, HintId::StoppedMidWrite},
      {Chip::H8_3067F, "blockprompt:1=wrong", Step::BlockQueryWrong, HintId::StoppedMidWrite},
      {Chip::H8_3048F, "match=silence", Step::MatchSilent, HintId::BoardSilent},
      {Chip::H8_3052F, "match=silence", Step::MatchSilent, HintId::BoardSilent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(RowOf(c.chip).name) + " " + c.fault);
    sim::Options o;
    o.chip = c.chip;
    o.faults.push_back(FaultOf(c.fault));
    Rig rig(o);
    rig.SetImage(TwoBlocks(c.chip));
    rig.Run();
    EXPECT_EQ(rig.result.at, c.at);
    EXPECT_EQ(HintOf(rig.result, std::nullopt).id, c.hint);
  }
}

// An echo that differs from the byte sent is noise on the line: every
// chip's compare of an echo says so, not that the board stopped answering.
TEST(HintCause, AWrongEchoIsAGarbledLine) {
  struct Case {
    Chip chip;
    const char* fault;
    Step at;
    HintId hint;
  } cases[] = {
      {Chip::H8_3052F, "data:5=wrong", Step::DataEchoWrong, HintId::EchoGarbled},
      {Chip::H8_3067F, "data:5=wrong", Step::DataEchoWrong, HintId::EchoGarbled},
      {Chip::H8_3052F, "blocknum=wrong:FEFE", Step::BlockNumberWrong, HintId::EchoGarbled},
      {Chip::H8_3067F, "blocknum=wrong:7F", Step::BlockNumberWrong, HintId::EchoGarbled},
      {Chip::H8_3067F, "blocknumlo=wrong:7F", Step::BlockNumberLowWrong, HintId::EchoGarbled},
      // The download's echo, on every writer chip: the writer came back altered.
      {Chip::H8_3048F, "echo:7=wrong", Step::DownloadGarbled, HintId::WriterGarbled},
      {Chip::H8_3052F, "echo:7=wrong", Step::DownloadGarbled, HintId::WriterGarbled},
      {Chip::H8_3067F, "echo:7=wrong", Step::DownloadGarbled, HintId::WriterGarbled},
      // The 3069F's boot mode answers the matching's 0x00 with 0x00.
      {Chip::H8_3069F, "match=wrong:80", Step::MatchNotZero, HintId::BoardGarbled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(RowOf(c.chip).name) + " " + c.fault);
    sim::Options o;
    o.chip = c.chip;
    o.erase_ms = 50;
    o.faults.push_back(FaultOf(c.fault));
    Rig rig(o);
    if (c.chip == Chip::H8_3069F) rig.op.answers = {Answer::Yes};
    rig.SetImage(TwoBlocks(c.chip));
    rig.Run();
    EXPECT_EQ(rig.result.at, c.at);
    EXPECT_EQ(HintOf(rig.result, std::nullopt).id, c.hint);
    const std::string words = cli::OutcomeHint(rig.result, std::nullopt);
    EXPECT_EQ(words.find("stopped answering"), std::string::npos) << words;
    if (c.hint == HintId::EchoGarbled) {
      EXPECT_NE(words.find("the line is garbled"), std::string::npos) << words;
    }
  }
}

// A 3069F whose inquiry, device, clock mode and bit-rate selection were all
// answered but whose confirmation at the new rate fails: the clock named is
// the first thing to check.
TEST(HintCause, A3069FThatDoesNotConfirmItsRateNamesTheClockFirst) {
  struct Case {
    const char* name;
    double serial_clock_mhz;
    const char* fault;
    Step at;
  } cases[] = {
      // The board runs at 20 MHz; the host names the stored 25.
      {"clock_named_wrong", 20.0, nullptr, Step::ConfirmRefused},
      {"confirm_silent", 0, "confirm=silence", Step::ConfirmSilent},
      {"confirm_refused", 0, "confirm=wrong:15", Step::ConfirmRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Options o;
    o.chip = Chip::H8_3069F;
    o.serial_clock_mhz = c.serial_clock_mhz;
    if (c.fault != nullptr) o.faults.push_back(FaultOf(c.fault));
    Rig rig(o);
    rig.op.answers = {Answer::Yes};
    rig.SetImage(TwoBlocks(Chip::H8_3069F));
    rig.Run();
    EXPECT_EQ(rig.result.at, c.at);
    ASSERT_EQ(rig.op.inquiry_replies.size(), 1u);
    EXPECT_FALSE(rig.op.inquiry_replies[0].empty());
    EXPECT_EQ(HintOf(rig.result, std::nullopt).id, HintId::RateNotConfirmed);
    const std::string words = cli::OutcomeHint(rig.result, std::nullopt);
    const std::size_t clock = words.find("--clock");
    ASSERT_NE(clock, std::string::npos) << words;
    EXPECT_LT(clock, words.find("cable")) << words;
  }
}

}  // namespace
}  // namespace kakikomi::test
