#include "cli/outcome_hints.h"

#include <fmt/core.h>

#include <algorithm>

#include "chips/chips.h"
#include "flashwrite/outcomes.h"

namespace kakikomi::cli {

namespace {

// The chips whose boot mode answers 0x55 with byte, other than chip.
std::string ChipsAnswering(uint8_t byte, Chip chip) {
  std::string names;
  for (const ChipRow& row : kChips) {
    if (row.chip == chip || row.answer_to_55 != byte) continue;
    names += (names.empty() ? "" : " or ") + std::string(row.name);
  }
  return names;
}

std::string ShortMeaning(const OutcomeRow& row) {
  std::string_view what;
  switch (row.id) {
    case OutcomeId::PortSetupFailed:
      what = "port setup failed";
      break;
    case OutcomeId::NoAnswer:
      what = "no answer";
      break;
    case OutcomeId::WrongAnswer:
      what = "wrong answer";
      break;
    case OutcomeId::StartAgain:
      what = "error";
      break;
    case OutcomeId::Success:
      what = "written";
      break;
    case OutcomeId::WriterUnreadable:
      what = "writer unreadable";
      break;
    case OutcomeId::WriterMalformed:
      what = "writer malformed";
      break;
    case OutcomeId::NoData:
      what = "no data";
      break;
    case OutcomeId::ClockOutOfRange:
      what = "clock off range";
      break;
    case OutcomeId::VerifyMismatch:
      what = "flash differs";
      break;
  }
  return row.step.empty() ? std::string(what) : fmt::format("{} {}", what, row.step);
}

const char kFixedStatuses[] =
    "0 written; 64 bad usage; 65 the flash file could not be\n"
    "loaded; 69 the port could not be opened; 70 any other end of the program;\n"
    "130 Ctrl-C, 143 SIGTERM and 129 SIGHUP (reset the board into boot mode and\n"
    "write again);\n"
    "1-23 the write's outcome code, which differs by chip (with the step number\n"
    "its message ends with):\n";

const OutcomeRow* RowWithCode(const ChipRow& chip, size_t code) {
  for (const OutcomeRow& row : chip.outcomes) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

size_t HighestCode() {
  size_t most = 0;
  for (const ChipRow& chip : kChips) {
    for (const OutcomeRow& row : chip.outcomes) most = std::max<size_t>(most, row.code);
  }
  return most;
}

std::string Cell(const ChipRow& chip, size_t code) {
  const OutcomeRow* row = RowWithCode(chip, code);
  return row ? ShortMeaning(*row) : std::string();
}

}  // namespace

std::string OutcomeHint(const WriteResult& r, std::optional<uint8_t> first_reply) {
  const ChipRow& row = RowOf(r.chip);
  switch (r.id) {
    case OutcomeId::Success:
      return {};
    case OutcomeId::PortSetupFailed:
      return "hint: the port refused the line settings: is it a serial port? try another "
             "adapter or port";
    case OutcomeId::NoData:
      return fmt::format(
          "hint: every byte of the file within the {}'s {} KB flash is 0xFF (data beyond it are "
          "not written): is it the file and the chip you meant?",
          row.name, row.flash_size / 1024);
    case OutcomeId::ClockOutOfRange:
      return fmt::format(
          "hint: the {}'s clock is outside what its writer can be set for: "
          "check the crystal on the board",
          row.name);
    case OutcomeId::WriterUnreadable:
    case OutcomeId::WriterMalformed:
      return fmt::format(
          "hint: put the writer program {} of the board's kit in the program "
          "folder, or name its folder with --dir",
          row.writer_file);
    case OutcomeId::VerifyMismatch:
      return "hint: the flash does not hold the image: reset the board into boot mode and "
             "write again; a difference that stays at one address points to a worn cell";
    case OutcomeId::NoAnswer:
    case OutcomeId::WrongAnswer:
    case OutcomeId::StartAgain:
      break;
  }
  const bool silent = r.id == OutcomeId::NoAnswer;
  switch (PhaseOf(r.chip, r.code)) {
    case OutcomePhase::Match:
      return silent ? "hint: the board does not answer: set its boot-mode switch (or jumpers), "
                      "press reset, and check that the cable is on this port"
                    : "hint: the board answers with garbage: check the TX/RX wires (crossed?) "
                      "and the bit rate the port settings give";
    case OutcomePhase::Answer55:
      if (first_reply) {
        const std::string others = ChipsAnswering(*first_reply, r.chip);
        if (!others.empty()) {
          return fmt::format("hint: the board answers as the {} does? the CPU menu (--cpu) says {}",
                             others, row.name);
        }
      }
      return "hint: the board's answer fits no chip: check the TX/RX wires and the bit rate";
    case OutcomePhase::Download:
      return fmt::format(
          "hint: the writer program did not come back whole: check the wires, "
          "and that the CPU menu (--cpu) names the board's chip ({})",
          row.name);
    case OutcomePhase::WriterStart:
      return fmt::format("hint: the writer program did not start: is {} the one for the {}?",
                         row.writer_file, row.name);
    case OutcomePhase::Dialogue:
      return "hint: the board stopped answering as it should mid-write: check power and "
             "the cable, reset it into boot mode and write again";
  }
  return {};
}

std::string ExitStatusText() {
  std::string s = std::string("exit status: ") + kFixedStatuses;
  s += fmt::format("{:>4}", "");
  for (const ChipRow& row : kChips) s += fmt::format("  {:<17}", row.menu_caption);
  while (s.back() == ' ') s.pop_back();
  s += "\n";
  for (size_t code = 1; code <= HighestCode(); ++code) {
    std::string line = fmt::format("{:>4}", code);
    for (const ChipRow& row : kChips) line += fmt::format("  {:<17}", Cell(row, code));
    while (line.back() == ' ') line.pop_back();
    s += line + "\n";
  }
  return s;
}

std::string ExitStatusMarkdown() {
  std::string s = "| code |";
  for (const ChipRow& row : kChips) s += fmt::format(" {} |", row.menu_caption);
  s += "\n|---|";
  for (size_t i = 0; i < kChips.size(); ++i) s += "---|";
  s += "\n";
  for (size_t code = 1; code <= HighestCode(); ++code) {
    s += fmt::format("| {} |", code);
    for (const ChipRow& row : kChips) s += fmt::format(" {} |", Cell(row, code));
    s += "\n";
  }
  return s;
}

}  // namespace kakikomi::cli
