// The hint after a failed write's outcome, and the table of exit statuses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/outcome_hints.h"
#include "flashwrite/outcomes.h"

namespace kakikomi::cli {
namespace {

WriteResult ResultOf(Chip chip, uint8_t code) {
  for (const OutcomeRow& row : RowOf(chip).outcomes) {
    if (row.code == code) {
      return {.chip = chip,
              .code = code,
              .id = row.id,
              .step = row.step,
              .message = row.message,
              .success = row.id == OutcomeId::Success,
              .line_lost = {}};
    }
  }
  ADD_FAILURE() << "no code " << int(code);
  return {};
}

TEST(OutcomeHint, SaysWhatToCheckByWhereTheWriteEnded) {
  struct Case {
    Chip chip;
    uint8_t code;
    std::optional<uint8_t> reply;
    const char* part;  // nullptr: no hint
  } cases[] = {
      {Chip::H8_3052F, outcome::boot::kMatchSilent, {}, "set its boot-mode switch"},
      {Chip::H8_3069F, outcome::boot69::kMatchSilent, {}, "set its boot-mode switch"},
      {Chip::H8_3048F, outcome::boot::kMatchNotZero, 0x3F, "TX/RX wires"},
      {Chip::H8_3069F, outcome::boot69::kMatchNotZero, 0x3F, "TX/RX wires"},
      {Chip::H8_3067F, outcome::boot::kWrong55Answer, 0xE6,
       "as the H8/3069F does? the CPU menu (--cpu) says H8/3067F"},
      {Chip::H8_3069F, outcome::boot69::kWrong55Answer, 0xAA,
       "as the H8/3048F or H8/3052F or H8/3067F does?"},
      {Chip::H8_3052F, outcome::boot::kWrong55Answer, 0x00, "fits no chip"},
      {Chip::H8_3052F, outcome::boot::kWrong55Answer, {}, "fits no chip"},
      {Chip::H8_3048F, outcome::boot::kDownloadUnechoed, {}, "did not come back whole"},
      {Chip::H8_3052F, outcome::boot::kReadySilent, {}, "is RAMWR52.MOT the one for the H8/3052F?"},
      {Chip::H8_3052F,
       outcome::h3052::kDataEchoSilent,
       {},
       "stopped answering as it should mid-write"},
      {Chip::H8_3069F,
       outcome::h3069::kEraseSilent,
       {},
       "stopped answering as it should mid-write"},
      {Chip::H8_3048F, outcome::boot::kRateRefused, {}, "the port refused the line settings"},
      {Chip::H8_3048F,
       RowOf(Chip::H8_3048F).no_data,
       {},
       "within the H8/3048F's 128 KB flash is 0xFF"},
      {Chip::H8_3069F,
       RowOf(Chip::H8_3069F).no_data,
       {},
       "within the H8/3069F's 512 KB flash is 0xFF"},
      {Chip::H8_3067F, outcome::h3067::kClockOutOfRange, {}, "H8/3067F's clock is outside"},
      {Chip::H8_3067F, outcome::h3067::kWriterUnreadable, {}, "put the writer program RAMWR67.MOT"},
      {Chip::H8_3069F, SuccessCode(Chip::H8_3069F), {}, nullptr},
  };
  for (const Case& c : cases) {
    const std::string hint = OutcomeHint(ResultOf(c.chip, c.code), c.reply);
    if (c.part == nullptr) {
      EXPECT_EQ(hint, "") << int(c.code);
      continue;
    }
    EXPECT_EQ(hint.rfind("hint: ", 0), 0u) << hint;
    EXPECT_NE(hint.find(c.part), std::string::npos)
        << RowOf(c.chip).name << " " << int(c.code) << ": " << hint;
  }
}

// Every failure of every chip gets a hint of one line.
TEST(OutcomeHint, EveryFailureHasOneLine) {
  for (const ChipRow& chip : kChips) {
    for (const OutcomeRow& row : chip.outcomes) {
      const std::string hint = OutcomeHint(ResultOf(chip.chip, row.code), std::nullopt);
      EXPECT_EQ(hint.empty(), row.id == OutcomeId::Success) << chip.name << " " << int(row.code);
      EXPECT_EQ(hint.find('\n'), std::string::npos) << hint;
    }
  }
}

TEST(ExitStatus, TheHelpsTableFitsEightyColumnsAndNamesEveryCode) {
  const std::string text = ExitStatusText();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  // The 3052F's code 16 is the data echo's wrong answer at step 110.
  EXPECT_NE(
      text.find("\n  16  writer malformed   error 110          no answer          no answer 110\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("130 Ctrl-C, 143 SIGTERM and 129 SIGHUP"), std::string::npos);
}

TEST(ExitStatus, TheReadmeCarriesTheTable) {
  std::ifstream in(KAKIKOMI_README);
  std::stringstream readme;
  readme << in.rdbuf();
  EXPECT_NE(readme.str().find(ExitStatusMarkdown()), std::string::npos)
      << "README.md should carry this table:\n"
      << ExitStatusMarkdown();
}

}  // namespace
}  // namespace kakikomi::cli
