// What a chip's dialogue runs over, and the table that names each chip's
// dialogue: a new chip is a row here (beside its row in chips/chips.h) and,
// when it speaks a new dialogue, one function in a file of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "chips/chips.h"
#include "flashwrite/session.h"
#include "flashwrite/values.h"
#include "flashwrite/write_operator.h"
#include "flashwrite/write_request.h"
#include "images/image.h"

namespace kakikomi {

// One write's state, handed explicitly to its dialogue: the session on the
// opened line, the front end's operator, the request, and what the
// dialogue settles on the way.
struct DialogueContext {
  Session& session;
  WriteOperator& op;
  const WriteRequest& request;
  bool erasing = false;    // an erase: no file, every block erased, the erase's own end
  int blocks_done = 0;     // the blocks the board took whole so far
  int32_t clock69 = 2500;  // the 3069F's clock in hundredths of a MHz, once settled

  const ImageState& image() const { return request.flash.image; }
  const WriteMode& mode() const { return request.mode; }

  // Hands the image's notes to the front end at the step where its data
  // are due (nothing for an erase).
  void TakeFlashImage();
  // The bar of a dialogue that leaves erased blocks out.
  Progress StartSparseBar(const ChipRow& chip) const;
  // Draws block j's line: left out (false) when every byte of it is
  // erased, sent (true) otherwise.
  bool DrawSparseBlock(Progress& progress, const ChipRow& chip, int j);
};

// A chip's dialogue, from the boot entry's end: the step it ended at,
// Success or where it failed.
using Dialogue = Step (*)(DialogueContext& ctx);
// What a chip's write settles before the port is opened (the 3069F's clock
// with the user, and the line it is matched at from it).
using BeforeEntry = void (*)(DialogueContext& ctx, SerialLink& link);

struct DialogueRow {
  Chip chip;
  Dialogue dialogue;
  BeforeEntry before_entry;  // nullptr: nothing before the boot entry
};

// Each in its own file: dialogue_3048.cpp, dialogue_3052.cpp,
// dialogue_3067.cpp (the two on echoed_blocks.cpp), dialogue_3069.cpp.
Step Dialogue3048(DialogueContext& ctx);
Step Dialogue3052(DialogueContext& ctx);
Step Dialogue3067(DialogueContext& ctx);
Step Dialogue3069(DialogueContext& ctx);
void SettleClock3069(DialogueContext& ctx, SerialLink& link);

// The dialogue the 3052F's and 3067F's writers share (echoed_blocks.cpp),
// and how it goes on each of them.
struct EchoedBlockStyle {
  float pause_before_clock_ms;  // before the clock query
  // true: the block number's two bytes go in one send, with one echo of
  // both; false: each byte is echoed on its own (high, then low).
  bool number_in_one_send;
  // The timing values the writer takes after its clock query.
  std::span<const TimingField> timing;
};
Step EchoedBlocks(DialogueContext& ctx, const ChipRow& chip, const EchoedBlockStyle& style);

// The 3069F's check after the end of programming (verify_3069.cpp):
// Success, or VerifyMismatch, by what the mode's verify asks.
Step Verify3069(DialogueContext& ctx);

// clang-format off
inline constexpr DialogueRow kDialogues[] = {
    {.chip = Chip::H8_3048F, .dialogue = Dialogue3048, .before_entry = nullptr},
    {.chip = Chip::H8_3052F, .dialogue = Dialogue3052, .before_entry = nullptr},
    {.chip = Chip::H8_3067F, .dialogue = Dialogue3067, .before_entry = nullptr},
    {.chip = Chip::H8_3069F, .dialogue = Dialogue3069, .before_entry = SettleClock3069},
};
// clang-format on

// Every chip has its row, at its place: a chip added to chips/chips.h
// without one does not build.
constexpr bool DialoguesInChipOrder() {
  if (std::size(kDialogues) != kAllChips.size()) return false;
  for (std::size_t i = 0; i < kAllChips.size(); ++i) {
    if (kDialogues[i].chip != kAllChips[i]) return false;
  }
  return true;
}
static_assert(DialoguesInChipOrder(), "kDialogues needs one row per chip, in kAllChips' order");

// The chip's row of kDialogues.
inline const DialogueRow& DialogueOf(Chip chip) {
  return kDialogues[static_cast<std::size_t>(chip)];
}

}  // namespace kakikomi
