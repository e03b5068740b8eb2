// The hint after a failed write's outcome, and the table of exit statuses.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "cli/outcome_hints.h"
#include "flashwrite/outcomes.h"

namespace kakikomi::cli {
namespace {

TEST(OutcomeHint, SaysWhatToCheckByWhereTheWriteEnded) {
  struct Case {
    Chip chip;
    Step step;
    std::optional<uint8_t> reply;
    const char* part;  // nullptr: no hint
  } cases[] = {
      {Chip::H8_3052F, Step::MatchSilent, {}, "set its boot-mode switch"},
      {Chip::H8_3069F, Step::MatchSilent, {}, "set its boot-mode switch"},
      {Chip::H8_3048F, Step::MatchNotZero, 0x3F, "TX/RX wires"},
      {Chip::H8_3069F, Step::MatchNotZero, 0x3F, "TX/RX wires"},
      {Chip::H8_3067F, Step::Answer55Wrong, 0xE6,
       "as the H8/3069F does? the CPU menu (--cpu) says H8/3067F"},
      {Chip::H8_3069F, Step::Answer55Wrong, 0xAA, "as the H8/3048F or H8/3052F or H8/3067F does?"},
      {Chip::H8_3052F, Step::Answer55Wrong, 0x00, "fits no chip"},
      {Chip::H8_3052F, Step::Answer55Wrong, {}, "fits no chip"},
      {Chip::H8_3048F, Step::DownloadUnechoed, {}, "did not come back whole"},
      {Chip::H8_3067F, Step::DownloadGarbled, {}, "came back altered, so it was not spoken to"},
      {Chip::H8_3052F, Step::ReadySilent, {}, "is RAMWR52.MOT the one for the H8/3052F?"},
      {Chip::H8_3048F, Step::ReadyNotSeen, {}, "is RAMWR48.MOT the one for the H8/3048F?"},
      {Chip::H8_3052F, Step::DataEchoSilent, {}, "stopped answering as it should mid-write"},
      // The writer started (its ready byte came) and then fell silent; the
      // 3067F's code for it is the number the others give the ready byte.
      {Chip::H8_3067F, Step::ClockSilent, {}, "stopped answering as it should mid-write"},
      {Chip::H8_3069F, Step::EraseSilent, {}, "stopped answering as it should mid-write"},
      {Chip::H8_3048F, Step::RateRefused, {}, "the port refused the line settings"},
      {Chip::H8_3048F, Step::NoData, {}, "within the H8/3048F's 128 KB flash is 0xFF"},
      {Chip::H8_3069F, Step::NoData, {}, "within the H8/3069F's 512 KB flash is 0xFF"},
      {Chip::H8_3067F, Step::ClockOutOfRange, {}, "H8/3067F's clock is outside"},
      {Chip::H8_3067F,
       Step::WriterUnreadable,
       {},
       "put the writer program for the chip (RAMWR67.MOT)"},
      {Chip::H8_3069F, Step::VerifyMismatch, {}, "points to a worn cell"},
      {Chip::H8_3069F, Step::Success, {}, nullptr},
  };
  for (const Case& c : cases) {
    const std::string hint = OutcomeHint(ResultOf(c.chip, c.step), c.reply);
    if (c.part == nullptr) {
      EXPECT_EQ(hint, "") << int(c.step);
      continue;
    }
    EXPECT_EQ(hint.rfind("hint: ", 0), 0u) << hint;
    EXPECT_NE(hint.find(c.part), std::string::npos)
        << RowOf(c.chip).name << " " << int(c.step) << ": " << hint;
  }
}

// A lost line says more than the silence the dialogue came to, wherever it
// ended; a success whose line went away after its blocks were taken met
// the loss in the check after the write.
TEST(OutcomeHint, ALostLineIsToldBeforeTheStep) {
  for (Step step : {Step::MatchSilent, Step::DataEchoSilent, Step::ReadySilent}) {
    const std::string hint =
        OutcomeHint(ResultOf(Chip::H8_3052F, step, "read: Input/output error"), 0xAA);
    EXPECT_NE(hint.find("the serial device went away mid-write"), std::string::npos) << hint;
  }
  EXPECT_NE(OutcomeHint(ResultOf(Chip::H8_3069F, Step::Success, "gone"), std::nullopt)
                .find("the line went away during the check"),
            std::string::npos);
  EXPECT_EQ(OutcomeHint(ResultOf(Chip::H8_3069F, Step::Success), std::nullopt), "");
}

// A bit rate taken but not confirmed points at the clock the 3069F was
// told: the hint names where that clock came from, and only a clock given
// is called given.
TEST(OutcomeHint, TheClockHintNamesWhereTheClockCameFrom) {
  struct Case {
    ClockSource from;
    const char* part;
  } cases[] = {
      {ClockSource::Given, "the clock given (--clock) is likely not the board's"},
      {ClockSource::Stored, "the stored clock (Clk69 in Mon0.ini) is likely not the board's"},
      {ClockSource::Assumed, "the 25 MHz taken when no clock is given nor stored"},
  };
  for (const Case& c : cases) {
    for (Step step : {Step::ConfirmSilent, Step::ConfirmRefused}) {
      const std::string hint = OutcomeHint(ResultOf(Chip::H8_3069F, step), std::nullopt, c.from);
      EXPECT_NE(hint.find(c.part), std::string::npos) << hint;
      if (c.from != ClockSource::Given) {
        EXPECT_EQ(hint.find("given (--clock)"), std::string::npos) << hint;
        EXPECT_NE(hint.find("give its clock with --clock"), std::string::npos) << hint;
      }
    }
  }
}

// Every failure of every chip gets a hint of one line.
TEST(OutcomeHint, EveryFailureHasOneLine) {
  for (const ChipRow& chip : kChips) {
    for (const OutcomeRow& row : chip.outcomes) {
      const std::string hint = OutcomeHint(ResultOf(chip.chip, row.at), std::nullopt);
      const bool done = row.id == OutcomeId::Success || row.id == OutcomeId::Erased;
      EXPECT_EQ(hint.empty(), done) << chip.name << " " << int(row.code);
      EXPECT_EQ(hint.find('\n'), std::string::npos) << hint;
    }
  }
}

// The English line after the message names the writer file and the step
// number where the message has them.
TEST(Gloss, EnglishForTheMeaningThenTheStepNumber) {
  struct Case {
    Chip chip;
    Step step;
    const char* gloss;
    const char* json;
  } cases[] = {
      {Chip::H8_3052F, Step::DataEchoWrong,
       "an error has occurred; please start again from the beginning (step 110)", "start_again"},
      {Chip::H8_3048F, Step::WriteStartWrong, "the answer from the H8 is not correct (step 003)",
       "wrong_answer"},
      {Chip::H8_3048F, Step::MatchSilent, "no answer from the H8 (at the bit-rate matching)",
       "no_answer"},
      {Chip::H8_3067F, Step::WriterUnreadable, "the writer program RAMWR67.MOT cannot be read",
       "writer_unreadable"},
      {Chip::H8_3052F, Step::WriterMalformed,
       "the writer program RAMWR52.MOT is not a valid S-record file", "writer_malformed"},
      {Chip::H8_3052F, Step::ClockOutOfRange,
       "the H8's clock is outside what the writer can be set for (step 0031)",
       "clock_out_of_range"},
      {Chip::H8_3052F, Step::DownloadGarbled,
       "the writer program RAMWR52.MOT was garbled on the line (step 88)", "writer_garbled"},
      {Chip::H8_3069F, Step::VerifyMismatch, "the flash does not hold what was written",
       "verify_mismatch"},
      {Chip::H8_3069F, Step::Success, "the write has succeeded", "success"},
  };
  for (const Case& c : cases) {
    const WriteResult r = ResultOf(c.chip, c.step);
    EXPECT_EQ(Gloss(r), c.gloss);
    EXPECT_EQ(MeaningName(r.id), c.json) << c.gloss;
  }
}

// A message with no step number behind it (many of the 3048F's boot-mode
// entry and the 3067F's dialogue) still says in English where the write
// ended; so does every other end at a step of the line.
TEST(Gloss, AnOutcomeWithoutAStepNumberNamesItsStep) {
  EXPECT_EQ(Gloss(ResultOf(Chip::H8_3067F, Step::BlockQuerySilent)),
            "no answer from the H8 (at the writer's block query)");
  EXPECT_EQ(Gloss(ResultOf(Chip::H8_3048F, Step::MatchSilent)),
            "no answer from the H8 (at the bit-rate matching)");
  EXPECT_EQ(Gloss(ResultOf(Chip::H8_3067F, Step::BlockNumberLowWrong)),
            "an error has occurred; please start again from the beginning (at the echo of the "
            "block number's low byte)");
  for (const ChipRow& chip : kChips) {
    for (const OutcomeRow& row : chip.outcomes) {
      const std::string gloss = Gloss(ResultOf(chip.chip, row.at));
      const bool of_the_file =
          row.id == OutcomeId::Success || row.id == OutcomeId::Erased ||
          row.id == OutcomeId::NoData || row.id == OutcomeId::WriterUnreadable ||
          row.id == OutcomeId::WriterMalformed || row.id == OutcomeId::VerifyMismatch ||
          row.id == OutcomeId::WriterIsStandIn;
      if (of_the_file) continue;
      EXPECT_TRUE(gloss.find("(step ") != std::string::npos ||
                  gloss.find("(at ") != std::string::npos)
          << chip.name << " code " << int{row.code} << ": " << gloss;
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
  // The range given is the table's: the 3067F's stand-in writer ends with
  // 27, its erase with 26, its "writer garbled" is 25, its "no data" 24; the
  // 3069F's blank check after an erase has 24 to 26.
  EXPECT_NE(text.find("\n1-27 the write's outcome code"), std::string::npos) << text;
  EXPECT_NE(
      text.find("\n  24  stand-in writer    writer garbled 88  no data            no answer\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  26" + std::string(21, ' ') +
                      "stand-in writer    erased             not blank\n"),
            std::string::npos)
      << text;
}

// The README's tables tell every status the help tells, the several
// boards' 80 and the erase's codes among them.
TEST(ExitStatus, TheMarkdownTellsEveryStatusTheHelpTells) {
  const std::string text = ExitStatusText();
  const std::string md = ExitStatusMarkdown();
  const std::string fixed = text.substr(0, text.find("\n1-"));
  static const std::regex kStatus(R"((?:^|[ ;\n])([0-9]{1,3}) )");
  int statuses = 0;
  for (std::sregex_iterator it(fixed.begin(), fixed.end(), kStatus), end; it != end; ++it) {
    ++statuses;
    EXPECT_NE(md.find("\n| " + (*it)[1].str() + " | "), std::string::npos)
        << "status " << (*it)[1] << " of the help is not in the README's table\n"
        << md;
  }
  EXPECT_GE(statuses, 9) << fixed;
  EXPECT_NE(md.find("\n| 80 | several ports"), std::string::npos) << md;
  EXPECT_NE(md.find("\n| 1-27 | the outcome code"), std::string::npos) << md;
  // The erase's codes: each chip's success of an erase, the 3069F's blank check.
  EXPECT_NE(md.find("\n| 23 | erased | no data | clock off range 0031 | erased |\n"),
            std::string::npos)
      << md;
  EXPECT_NE(md.find("\n| 25 |  | erased | writer garbled 88 | wrong answer |\n"), std::string::npos)
      << md;
  EXPECT_NE(md.find("\n| 26 |  | stand-in writer | erased | not blank |\n"), std::string::npos)
      << md;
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
