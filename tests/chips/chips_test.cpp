// The chip table checks itself: every row is consistent with the facts
// that hold for all chips, so a new or edited row that breaks one fails
// here before any write runs on it.
#include "chips/chips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace kakikomi {

void PrintTo(const ChipRow& row, std::ostream* os) { *os << row.name; }

namespace {

class ChipRowTest : public ::testing::TestWithParam<ChipRow> {};

TEST_P(ChipRowTest, NamesAndPlaceInTheTable) {
  const ChipRow& row = GetParam();
  EXPECT_EQ(&RowOf(row.chip), &kChips[static_cast<std::size_t>(row.chip)]);
  EXPECT_EQ(row.name, "H8/" + std::string(row.menu_caption));
  Chip parsed{};
  ASSERT_TRUE(ChipFromText(row.name, &parsed));
  EXPECT_EQ(parsed, row.chip);
  EXPECT_EQ(ChipFromCpuName(static_cast<int32_t>(row.chip)), row.chip);
}

TEST_P(ChipRowTest, BlocksCoverTheFlashAndTheBarItsPicture) {
  const ChipRow& row = GetParam();
  EXPECT_EQ(static_cast<int64_t>(row.blocks) * row.block_size, row.flash_size);
  // Every bar spans the same picture, whatever its number of blocks.
  EXPECT_NEAR(row.blocks * row.bar_step, 2990.0, 1.0);
  // The scale's end names the end of the flash (its middle is the window's:
  // tests/window).
  EXPECT_EQ(row.scale_end, std::to_string(row.flash_size / 1024) + "kB");
}

// A chip whose clock is measured from its writer's reply has the range its
// boards run at, and a write that can end outside it; the 3069F's clock is
// the user's, checked where it is entered.
TEST_P(ChipRowTest, AMeasuredClockHasItsRange) {
  const ChipRow& row = GetParam();
  const bool ends_there = std::count(row.ends.begin(), row.ends.end(), Step::ClockOutOfRange) == 1;
  if (row.clock_from_user) {
    EXPECT_EQ(row.clock_min_mhz, 0);
    EXPECT_EQ(row.clock_max_mhz, 0);
    EXPECT_FALSE(ends_there);
    return;
  }
  EXPECT_GE(row.clock_min_mhz, 1);
  EXPECT_LT(row.clock_min_mhz, row.clock_max_mhz);
  // The clock reply is one byte: at the fastest rate tried it gives up to
  // 157 MHz, so the range must lie well inside what a reply can say.
  EXPECT_LE(row.clock_max_mhz, 157);
  EXPECT_TRUE(ends_there) << "a measured clock outside the range needs its outcome";
}

TEST_P(ChipRowTest, AWriterProgramOrTheBootProgramsCommands) {
  const ChipRow& row = GetParam();
  const bool writer = !row.writer_file.empty();
  EXPECT_EQ(!row.writer_loader.empty(), writer);
  EXPECT_EQ(row.writer_base != 0, writer);
  // The writer's RAM image lies in the top 64 KB of the address space.
  if (writer) {
    EXPECT_GE(row.writer_base, 0xFF0000u);
  }
  // A writer chip's boot mode is matched over its rates; the boot
  // program's rate comes from the clock the user gives.
  EXPECT_EQ(row.rates_tried[0] != 0, writer);
  EXPECT_EQ(row.clock_from_user, !writer);
  for (std::size_t i = 1; i < row.rates_tried.size(); ++i) {
    if (row.rates_tried[i] != 0) {
      EXPECT_LT(row.rates_tried[i], row.rates_tried[i - 1]);
    }
  }
  EXPECT_EQ(row.answer_to_55, writer ? 0xAA : 0xE6);
  EXPECT_EQ(CodeAt(row.chip, Step::WriterUnreadable) != 0, writer);
  EXPECT_EQ(CodeAt(row.chip, Step::WriterMalformed) != 0, writer);
  EXPECT_EQ(CodeAt(row.chip, Step::RateRefused) != 0, writer);
  // Only a boot program's bit-rate selection can raise the line; its fast
  // rates go highest first, every one above what the matching reaches,
  // with a tolerance and a clock divisor to check them by.
  EXPECT_EQ(row.fast_rates[0] != 0, !writer);
  EXPECT_EQ(row.fast_rate_tolerance > 0, !writer);
  EXPECT_EQ(row.rate_clock_steps > 0, !writer);
  for (std::size_t i = 0; i < row.fast_rates.size(); ++i) {
    if (row.fast_rates[i] == 0) continue;
    EXPECT_GT(row.fast_rates[i], 19200u);
    if (i > 0) {
      EXPECT_LT(row.fast_rates[i], row.fast_rates[i - 1]);
    }
  }
}

TEST_P(ChipRowTest, OutcomeTableIsDenseAndNamesTheRowsCodes) {
  const ChipRow& row = GetParam();
  ASSERT_FALSE(row.outcomes.empty());
  int successes = 0;
  for (std::size_t i = 0; i < row.outcomes.size(); ++i) {
    const OutcomeRow& o = row.outcomes[i];
    EXPECT_EQ(o.code, i + 1) << "codes run from 1 without a gap";
    EXPECT_FALSE(o.message.empty()) << int{o.code};
    // A step number is the end of the message.
    EXPECT_TRUE(o.message.ends_with(o.step)) << int{o.code};
    if (o.id == OutcomeId::Success) ++successes;
  }
  EXPECT_EQ(successes, 1);
  auto id_of = [&](Step step) {
    const OutcomeRow* o = OutcomeAt(row.chip, step);
    return o ? o->id : static_cast<OutcomeId>(255);
  };
  EXPECT_EQ(id_of(Step::Success), OutcomeId::Success);
  if (!row.writer_file.empty()) {
    EXPECT_EQ(id_of(Step::WriterUnreadable), OutcomeId::WriterUnreadable);
    EXPECT_EQ(id_of(Step::WriterMalformed), OutcomeId::WriterMalformed);
  }
  // Every chip's write can end before the port is opened because the file
  // leaves its flash all 0xFF; that row is the only one meaning so.
  EXPECT_EQ(id_of(Step::NoData), OutcomeId::NoData);
  int no_data_rows = 0;
  for (const OutcomeRow& o : row.outcomes) {
    if (o.id != OutcomeId::NoData) continue;
    ++no_data_rows;
    EXPECT_EQ(o.at, Step::NoData);
    EXPECT_EQ(o.message, "書き込むデータがありません。");
    EXPECT_TRUE(o.step.empty());
  }
  EXPECT_EQ(no_data_rows, 1);
  // The writer's messages name its file.
  for (const OutcomeRow& o : row.outcomes) {
    if (o.id == OutcomeId::WriterUnreadable || o.id == OutcomeId::WriterMalformed) {
      EXPECT_NE(o.message.find(row.writer_file), std::string_view::npos) << int{o.code};
    }
  }
  // Only a boot program can be asked to check the flash after the write, so
  // only its table has the difference that check finds, once, after the
  // success code.
  int mismatches = 0;
  for (const OutcomeRow& o : row.outcomes) {
    if (o.id != OutcomeId::VerifyMismatch) continue;
    ++mismatches;
    EXPECT_GT(o.code, CodeAt(row.chip, Step::Success));
    EXPECT_TRUE(o.step.empty()) << "the check is no step of the dialogue";
  }
  EXPECT_EQ(mismatches, row.writer_file.empty() ? 1 : 0);
  EXPECT_EQ(FindOutcome(row.chip, 0), nullptr);
  EXPECT_EQ(FindOutcome(row.chip, static_cast<uint8_t>(row.outcomes.size() + 1)), nullptr);
}

// The steps a chip's write can end at and its outcome rows match one to
// one: a step with no row would end a write without a message, a row with
// no step or a step with two rows would give a code no write ends with.
TEST_P(ChipRowTest, EachStepTheWriteEndsAtHasOneRowAndEachRowOneStep) {
  const ChipRow& row = GetParam();
  std::set<Step> ends;
  for (Step step : row.ends) {
    EXPECT_TRUE(ends.insert(step).second) << "step " << int(step) << " named twice";
    int rows = 0;
    for (const OutcomeRow& o : row.outcomes) rows += o.at == step ? 1 : 0;
    EXPECT_EQ(rows, 1) << "step " << int(step);
  }
  for (const OutcomeRow& o : row.outcomes) {
    EXPECT_TRUE(ends.contains(o.at)) << "code " << int{o.code} << " ends no write";
    const OutcomeRow* found = OutcomeAt(row.chip, o.at);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->code, o.code) << "one step, one code";
  }
  EXPECT_TRUE(ends.contains(Step::Success));
  EXPECT_TRUE(ends.contains(Step::NoData));
}

// A step names the same place on every chip whose write has it, so a hint
// that goes by the step says the same on each: its meaning is the same.
TEST(ChipTable, AStepMeansTheSameOnEveryChip) {
  for (const ChipRow& a : kChips) {
    for (const OutcomeRow& o : a.outcomes) {
      for (const ChipRow& b : kChips) {
        const OutcomeRow* other = OutcomeAt(b.chip, o.at);
        if (other == nullptr) continue;
        EXPECT_EQ(other->id, o.id)
            << a.name << " " << int{o.code} << " / " << b.name << " " << int{other->code};
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ChipRowTest, ::testing::ValuesIn(kChips),
                         [](const auto& info) { return std::string(info.param.menu_caption); });

TEST(ChipTable, CaptionsAreDistinct) {
  std::set<std::string_view> captions;
  for (const ChipRow& row : kChips) captions.insert(row.menu_caption);
  EXPECT_EQ(captions.size(), kChips.size());
}

TEST(ChipFromText, AcceptsCaptionsInAnyCaseWithOrWithoutThePrefix) {
  struct Case {
    const char* text;
    bool ok;
    Chip chip;
  };
  // clang-format off
  const Case cases[] = {
      {.text = "3048F",    .ok = true,  .chip = Chip::H8_3048F},
      {.text = "h8/3052f", .ok = true,  .chip = Chip::H8_3052F},
      {.text = "H8/3067F", .ok = true,  .chip = Chip::H8_3067F},
      {.text = "3069f",    .ok = true,  .chip = Chip::H8_3069F},
      {.text = "3049F",    .ok = false, .chip = Chip::H8_3048F},
      {.text = "H8/",      .ok = false, .chip = Chip::H8_3048F},
      {.text = "",         .ok = false, .chip = Chip::H8_3048F},
      {.text = " 3048F",   .ok = false, .chip = Chip::H8_3048F},
  };
  // clang-format on
  for (const Case& c : cases) {
    Chip got = Chip::H8_3048F;
    EXPECT_EQ(ChipFromText(c.text, &got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.chip) << c.text;
    }
  }
}

TEST(ChipFromCpuName, TakesTheStoredValueAsAnUnsignedByte) {
  EXPECT_EQ(ChipFromCpuName(3), Chip::H8_3069F);
  EXPECT_EQ(ChipFromCpuName(4), Chip::H8_3048F);
  EXPECT_EQ(ChipFromCpuName(-1), Chip::H8_3048F);   // 255
  EXPECT_EQ(ChipFromCpuName(258), Chip::H8_3067F);  // 258 as a byte is 2
}

}  // namespace
}  // namespace kakikomi
