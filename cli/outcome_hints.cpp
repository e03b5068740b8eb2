/*
 * Turns the end of a write or erase into what a person or a script reads: a meaning, a hint on
 * what to do next, and an exit status with the tables that explain it. An outcome id is looked up
 * in one constant table of words, which the messages, the event names and the status tables share,
 * so they stay in step. Which hint fits and whether a rate can be set are decided by HintOf and
 * CheckNamedRate; the code here puts their verdicts into English. The status tables are built from
 * the outcome rows of the chips. No state is kept between calls, so they may come in any order.
 */
#include "cli/outcome_hints.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "chips/chips.h"
#include "cli/verbs.h"
#include "flashwrite/outcomes.h"
#include "flashwrite/values.h"

namespace kakikomi::cli {

namespace {

// The words of each meaning: the JSON events' name, the English line after
// the message ("{}": the chip's writer file), and the exit status table's
// short form.
struct MeaningWords {
  // The key WordsOf searches by. Rows may stand in any order but for the second, which is also the
  // fallback.
  OutcomeId id;
  // Scripts match on this text, so changing it breaks them, while the two English forms can be
  // reworded freely.
  std::string_view json;
  // Used as a fmt format string by Gloss with the writer file as its one argument. A literal brace
  // would have to be doubled, and a second placeholder would throw at run time.
  std::string_view gloss;
  // Kept to 17 characters or fewer, the column width of the table in ExitStatusText.
  std::string_view short_form;
};

// clang-format off
constexpr MeaningWords kMeanings[] = {
    {OutcomeId::PortSetupFailed,  "port_setup_failed",  "setting the communication port failed",                            "port setup failed"},
    {OutcomeId::NoAnswer,         "no_answer",          "no answer from the H8",                                            "no answer"},
    {OutcomeId::WrongAnswer,      "wrong_answer",       "the answer from the H8 is not correct",                            "wrong answer"},
    {OutcomeId::StartAgain,       "start_again",        "an error has occurred; please start again from the beginning",     "error"},
    {OutcomeId::Success,          "success",            "the write has succeeded",                                          "written"},
    {OutcomeId::WriterUnreadable, "writer_unreadable",  "the writer program {} cannot be read",                             "writer unreadable"},
    {OutcomeId::WriterMalformed,  "writer_malformed",   "the writer program {} is not a valid S-record file",               "writer malformed"},
    {OutcomeId::NoData,           "no_data",            "the file holds no data for the flash (every byte in it is 0xFF)",  "no data"},
    {OutcomeId::ClockOutOfRange,  "clock_out_of_range", "the H8's clock is outside what the writer can be set for",         "clock off range"},
    {OutcomeId::VerifyMismatch,   "verify_mismatch",    "the flash does not hold what was written",                         "flash differs"},
    {OutcomeId::WriterGarbled,    "writer_garbled",     "the writer program {} was garbled on the line",                    "writer garbled"},
    {OutcomeId::Erased,           "erased",             "the flash has been erased",                                        "erased"},
    {OutcomeId::NotBlank,         "not_blank",          "the flash is not blank after the erase",                           "not blank"},
    {OutcomeId::WriterIsStandIn,  "writer_is_stand_in", "the writer program {} is the simulator's stand-in, which programs no flash", "stand-in writer"},
};
// clang-format on

const MeaningWords& WordsOf(OutcomeId id) {
  // A plain search from the top: if two rows had the same id, the first would win. The reference
  // points into the constant table, so callers may keep views of its words.
  for (const MeaningWords& w : kMeanings) {
    if (w.id == id) return w;
  }
  // An id without a row reads as NoAnswer, the row at index 1. A row inserted above it would
  // silently change this fallback, so add new ones further down.
  return kMeanings[1];
}

// The step number, where the row has one, follows the short form: "no answer" with step 3 becomes
// "no answer 3". Without a step the short form stands alone.
std::string ShortMeaning(const OutcomeRow& row) {
  const std::string_view what = WordsOf(row.id).short_form;
  return row.step.empty() ? std::string(what) : fmt::format("{} {}", what, row.step);
}

// Ends with a semicolon and a newline because ExitStatusText joins the line for status 80 directly
// to it.
const char kFixedStatuses[] =
    "0 written; 64 bad usage; 65 the flash file could not be\n"
    "loaded; 69 the port could not be opened; 70 any other end of the program;\n"
    "130 Ctrl-C, 143 SIGTERM and 129 SIGHUP (reset the board into boot mode and\n"
    "write again);\n";

// The statuses that are not outcome codes, for the README's table; the
// help tells the same in kFixedStatuses and the "80" and "81" lines after it.
struct FixedStatus {
  // The number the process exits with. The rows are printed in table order, not sorted, so new
  // ones belong at their place by number.
  int status;
  std::string_view words;
};
// These go into Markdown table cells as they stand: a pipe character in the words would split the
// cell.
constexpr FixedStatus kFixedStatusRows[] = {
    {0, "written (erase: erased)"},
    {64, "bad usage"},
    {65, "the flash file could not be loaded"},
    {69, "the port could not be opened"},
    {70, "any other end of the program"},
    {80,
     "several ports, some boards failed and not all alike (each board's status is in the "
     "table; all alike: that status)"},
    {81,
     "written, but the check asked for (`--verify sum` or `--verify read`) could not run (the "
     "line went away, or the boot program does not take the check); the check left to its "
     "default gives 0 with a warning"},
    {129, "SIGHUP (reset the board into boot mode and write again)"},
    {130, "Ctrl-C (reset the board into boot mode and write again)"},
    {143, "SIGTERM (reset the board into boot mode and write again)"},
};

// The code alone does not name an outcome: the same number can mean different things on two chips,
// so the search stays within one chip's rows. The pointer refers into that chip's row table and is
// null when the chip does not use the code.
const OutcomeRow* RowWithCode(const ChipRow& chip, size_t code) {
  for (const OutcomeRow& row : chip.outcomes) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// The highest code of all the chips together, since they share one table. It sets the number of
// lines, and a chip with fewer codes gets blank cells.
size_t HighestCode() {
  size_t most = 0;
  for (const ChipRow& chip : kChips) {
    for (const OutcomeRow& row : chip.outcomes) most = std::max<size_t>(most, row.code);
  }
  return most;
}

// A code the chip does not use gives an empty string rather than an error, so the callers can pad
// it or close the cell and keep the columns aligned.
std::string Cell(const ChipRow& chip, size_t code) {
  const OutcomeRow* row = RowWithCode(chip, code);
  return row ? ShortMeaning(*row) : std::string();
}

}  // namespace

namespace {

// The chips named as one reader would say them: "the H8/3048F or H8/3052F".
std::string ChipsNamed(const std::vector<Chip>& chips) {
  // The separator goes before each name but the first, so one chip gives its bare name and an
  // empty list gives an empty string.
  std::string names;
  for (Chip fit : chips) names += (names.empty() ? "" : " or ") + std::string(RowOf(fit).name);
  return names;
}

// The hints of a board that answered wrong or not at all.
std::string BoardHint(const Hint& hint) {
  // The row is that of the chip the hint carries. The chips whose answer would fit come
  // separately, in hint.fits.
  const ChipRow& row = RowOf(hint.chip);
  switch (hint.id) {
    case HintId::BoardSilent:
      return "hint: the board does not answer: set its boot-mode switch (or jumpers), "
             "press reset, and check that the cable is on this port";
    case HintId::BoardGarbled:
      return "hint: the board answers with garbage: check the TX/RX wires (crossed?) "
             "and the bit rate the port settings give";
    // Two sides are named here: hint.fits holds the chips that would answer this way, row the one
    // that was chosen.
    case HintId::OtherChipAnswers:
      return fmt::format("hint: the board answers as the {} does? the CPU menu (--cpu) says {}",
                         ChipsNamed(hint.fits), row.name);
    case HintId::AnswerFitsNoChip:
      return "hint: the board's answer fits no chip: check the TX/RX wires and the bit rate";
    case HintId::WriterNotEchoed:
      return fmt::format(
          "hint: the writer program did not come back whole: check the wires, "
          "and that the CPU menu (--cpu) names the board's chip ({})",
          row.name);
    case HintId::WriterIsStandIn:
      return fmt::format(
          "hint: {} there is kakikomi-sim's stand-in, for simulated boards only: put the board's "
          "own writer program in its place (the program folder, or the folder --dir "
          "names)",
          row.writer_file);
    case HintId::WriterGarbled:
      return "hint: the writer program came back altered, so it was not spoken to: check the "
             "cable and its connectors, reset the board into boot mode and write again";
    case HintId::WriterNotStarted:
      return fmt::format("hint: the writer program did not start: is {} the one for the {}?",
                         row.writer_file, row.name);
    case HintId::StoppedMidWrite:
      return "hint: the board stopped answering as it should mid-write: check power and "
             "the cable, reset it into boot mode and write again";
    case HintId::NotTheChosenChip:
      return fmt::format(
          "hint: the board ran the writer but does not answer as the {} does: is it the {}? "
          "name the board's chip with --cpu",
          row.name, ChipsNamed(hint.fits));
    case HintId::EchoGarbled:
      return "hint: a byte came back other than it was sent: the line is garbled; check the "
             "cable, its connectors and what runs beside it, reset the board into boot mode "
             "and write again";
    // OutcomeHint sends on whatever it does not handle itself, so an id that has words in neither
    // switch ends here as an empty hint. A new HintId therefore needs a case in one of the two.
    default:
      return {};
  }
}

}  // namespace

// An empty string means there is nothing to advise. The first reply serves only to choose the
// hint, and the clock's source only to word the one about an unconfirmed rate.
std::string OutcomeHint(const WriteResult& r, std::optional<uint8_t> first_reply,
                        ClockSource clock) {
  const Hint hint = HintOf(r, first_reply);
  const ChipRow& row = RowOf(hint.chip);
  switch (hint.id) {
    case HintId::None:
      return {};
    case HintId::LineLost:
      return "hint: the serial device went away mid-write: connect it again, reset the board "
             "into boot mode and write again";
    case HintId::PortRefused:
      return "hint: the port refused the line settings: is it a serial port? try another "
             "adapter or port";
    // The flash size is in bytes and is shown in KB: 131072 / 1024 reads as 128 KB.
    case HintId::NoData:
      return fmt::format(
          "hint: every byte of the file within the {}'s {} KB flash is 0xFF (data beyond it are "
          "not written): is it the file and the chip you meant?",
          row.name, row.flash_size / 1024);
    case HintId::ClockOutOfRange:
      return fmt::format(
          "hint: the {}'s clock is outside what its writer can be set for: "
          "check the crystal on the board",
          row.name);
    case HintId::WriterMissing:
      return fmt::format(
          "hint: put the writer program for the chip ({}), which kakikomi does not "
          "ship, in the program folder, or name its folder with --dir",
          row.writer_file);
    case HintId::FlashDiffers:
      return "hint: the flash does not hold the image: reset the board into boot mode and "
             "write again; a difference that stays at one address points to a worn cell";
    case HintId::RateNotConfirmed: {
      // Each choice carries its own "is", because the sentence goes on with "likely not the
      // board's".
      const char* which = clock == ClockSource::Given ? "the clock given (--clock) is"
                          : clock == ClockSource::Stored
                              ? "the stored clock (Clk69 in Mon0.ini) is"
                              : "the 25 MHz taken when no clock is given nor stored is";
      // The advice to give --clock is dropped when the clock came from that option already; the
      // crystal and the cable are then what is left to check.
      return fmt::format(
          "hint: the {} took the bit rate but did not confirm it: {} likely not the board's; "
          "check its crystal{}, then the cable",
          row.name, which, clock == ClockSource::Given ? "" : " and give its clock with --clock");
    }
    case HintId::NotBlank:
      return "hint: the flash still holds written cells after the erase: reset the board into "
             "boot mode and erase again; cells that stay written point to worn flash";
    case HintId::CheckLineLost:
      return "hint: the line went away during the check: every block was taken, but the "
             "flash was not verified; connect the serial device again and write again to check";
    default:
      return BoardHint(hint);
  }
}

// Where on the line a write ended, for the outcomes whose message carries
// no step number; empty for the ends that are no step of the line.
std::string_view StepWords(Step step) {
  // A silent end and a wrong answer at the same point share their words: the outcome's meaning
  // already tells which it was, and this adds only the place.
  switch (step) {
    case Step::RateRefused:
      return "the bit-rate matching's line settings";
    case Step::MatchSilent:
    case Step::MatchNotZero:
      return "the bit-rate matching";
    case Step::Answer55Wrong:
      return "the answer to 0x55";
    case Step::DownloadUnechoed:
    case Step::DownloadGarbled:
      return "the writer program's download";
    case Step::ReadySilent:
    case Step::ReadyNotSeen:
      return "the writer's ready byte";
    case Step::BlockQuerySilent:
    case Step::BlockQueryWrong:
      return "the writer's block query";
    case Step::BlockReadySilent:
    case Step::BlockReadyWrong:
      return "the writer's 'R' before the block number";
    case Step::BlockNumberSilent:
    case Step::BlockNumberWrong:
      return "the echo of the block number";
    case Step::BlockNumberLowSilent:
    case Step::BlockNumberLowWrong:
      return "the echo of the block number's low byte";
    case Step::DataEchoSilent:
    case Step::DataEchoWrong:
      return "the echo of the block's data";
    case Step::EndQuerySilent:
    case Step::EndQueryWrong:
      return "the writer's query after the last block";
    case Step::BlankSilent:
    case Step::BlankWrong:
    case Step::NotBlank:
      return "the blank check after the erase";
    // Gloss takes the empty view as a sign to add no place at all.
    default:
      return {};
  }
}

std::string Gloss(const WriteResult& r) {
  // The format string comes from the table, so fmt cannot check it when compiling and needs
  // fmt::runtime. A gloss without a placeholder simply leaves the writer file unused.
  const std::string english =
      fmt::format(fmt::runtime(WordsOf(r.id).gloss), RowOf(r.chip).writer_file);
  // A step number wins over the place in words. With no number, a WrongAnswer that ended at
  // Answer55Wrong reads "the answer from the H8 is not correct (at the answer to 0x55)".
  if (!r.step.empty()) return fmt::format("{} (step {})", english, r.step);
  const std::string_view where = StepWords(r.at);
  return where.empty() ? english : fmt::format("{} (at {})", english, where);
}

// An id missing from the table is reported as "no_answer", by the fallback of WordsOf.
std::string_view MeaningName(OutcomeId id) { return WordsOf(id).json; }

// Returns the reason a named rate cannot be used, or an empty string when it can; callers must
// test for empty. The clock's source changes only the wording.
std::string NamedRateRefusal(const ChipRow& chip, int32_t clock, uint32_t rate,
                             ClockSource clock_from) {
  const RateCheck check = CheckNamedRate(chip, clock, rate);
  const std::string mhz = ClockText(clock);
  const char* which = clock_from == ClockSource::Given    ? "given with --clock"
                      : clock_from == ClockSource::Stored ? "the stored clock"
                                                          : "none given nor stored";
  switch (check.fault) {
    case RateFault::None:
      return {};
    case RateFault::NotCarried:
      return fmt::format(
          "--rate {}: the {}'s bit-rate selection carries hundreds of bit/s: name a multiple of "
          "100, such as 38400",
          rate, chip.name);
    case RateFault::RegisterOutOfRange:
      return fmt::format(
          "--rate {}: the {} at {} MHz ({}) cannot be set to it; is the clock the board's? give "
          "it with --clock",
          rate, chip.name, mhz, which);
    // Error and tolerance are fractions, shown as percent. The sign of the error is dropped:
    // -0.031 prints as 3.1 % off.
    case RateFault::MissedTooFar:
      return fmt::format(
          "--rate {}: the {} at {} MHz ({}) makes it {:.1f} % off, more than {:.0f} %; is the "
          "clock the board's? give it with --clock, or name another rate",
          rate, chip.name, mhz, which, std::abs(check.setting.error) * 100,
          chip.fast_rate_tolerance * 100);
    // Leaves the switch for the return below it, which also gives the function a result for a
    // value outside the enumeration.
    case RateFault::NoRateSelection:
      break;
  }
  return fmt::format("--rate {}: the {} has no bit-rate selection", rate, chip.name);
}

// Fixed names, apart from the English texts, so rewording a message leaves them alone.
std::string_view CheckName(CheckEnd check) {
  switch (check) {
    case CheckEnd::None:
      return "none";
    case CheckEnd::Verified:
      return "verified";
    case CheckEnd::Differs:
      return "differs";
    case CheckEnd::NotRun:
      break;
  }
  return "not_run";
}

// A failed write gives its outcome code whatever became of the check. After a success, a check
// that did not run changes the status only if the user asked for it.
int ExitStatusOf(const WriteResult& r, CheckEnd check, bool asked) {
  if (!r.success) return r.code;
  return asked && check == CheckEnd::NotRun ? kExitNotVerified : kExitOk;
}

std::string ExitStatusText() {
  std::string s = std::string("exit status: ") + kFixedStatuses +
                  "80 several ports, some boards failed and not all alike (each board's\n"
                  "status is in the table; all alike: that status);\n"
                  "81 written, but the check asked for (--verify sum or read) could not run;\n" +
                  fmt::format(
                      "1-{} the write's outcome code, which differs by chip (with the step "
                      "number\nits message ends with):\n",
                      HighestCode());
  // Four blanks over the code column, as wide as the right-aligned numbers below.
  s += fmt::format("{:>4}", "");
  // 17 is a minimum width, and the longest short forms fill it. A cell with a step number added
  // can be wider and pushes the rest of its line to the right. The padding after the last column
  // is cut again.
  for (const ChipRow& row : kChips) s += fmt::format("  {:<17}", row.menu_caption);
  while (s.back() == ' ') s.pop_back();
  s += "\n";
  // Starts at 1, as 0 is among the fixed statuses above. A code that no chip uses still gets its
  // line, with the number alone.
  for (size_t code = 1; code <= HighestCode(); ++code) {
    std::string line = fmt::format("{:>4}", code);
    for (const ChipRow& row : kChips) line += fmt::format("  {:<17}", Cell(row, code));
    while (line.back() == ' ') line.pop_back();
    s += line + "\n";
  }
  return s;
}

// The same facts as ExitStatusText in two Markdown tables: the fixed statuses, then the outcome
// codes with a column for each chip. A status added to one function has to be added to the other's
// text too.
std::string ExitStatusMarkdown() {
  std::string s = "| status | of `write` and `erase` |\n|---|---|\n";
  for (const FixedStatus& f : kFixedStatusRows)
    s += fmt::format("| {} | {} |\n", f.status, f.words);
  // The blank line after this row ends the first table; without it the next header would become
  // one more row.
  s += fmt::format(
      "| 1-{} | the outcome code, which differs by chip (with the step number its message "
      "ends with), below |\n\n",
      HighestCode());
  s += "| code |";
  for (const ChipRow& row : kChips) s += fmt::format(" {} |", row.menu_caption);
  s += "\n|---|";
  // The separator needs as many columns as the header: the one for the code, written above, and
  // one for each chip.
  for (size_t i = 0; i < kChips.size(); ++i) s += "---|";
  s += "\n";
  for (size_t code = 1; code <= HighestCode(); ++code) {
    s += fmt::format("| {} |", code);
    // An unused code leaves an empty cell, but its closing bar is still written, so later chips
    // stay under their own captions.
    for (const ChipRow& row : kChips) s += fmt::format(" {} |", Cell(row, code));
    s += "\n";
  }
  return s;
}

}  // namespace kakikomi::cli
