// The dialogue with the H8/3067F's writer program: the shared start, then
// every 32-byte block that holds data, asked for by the writer, with each
// byte of its number and data echoed on its own.
#include "flashwrite/flash_writer.h"

namespace kakikomi {

uint8_t FlashWriter::Dialogue3067() {
  namespace out = outcome::h3067;
  const ChipRow& chip = RowOf(Chip::H8_3067F);
  Session& s = session_;

  if (uint8_t code = TimingPrologue(chip.chip, 100, out::kClockSilent, out::kClockOutOfRange)) {
    return code;
  }

  Progress progress = StartSparseBar(chip);
  for (int i = 0; i < chip.blocks; ++i) {
    if (!DrawSparseBlock(progress, chip, i)) continue;

    if (uint8_t code = OfferBlock(
            {out::kBlockQuerySilent, out::kBlockQueryWrong, out::kReadySilent, out::kReadyWrong})) {
      return code;
    }
    if (uint8_t code =
            s.Echoed(static_cast<uint8_t>(i / 256), out::kBlockHighSilent, out::kBlockHighWrong)) {
      return code;
    }
    if (uint8_t code =
            s.Echoed(static_cast<uint8_t>(i % 256), out::kBlockLowSilent, out::kBlockLowWrong)) {
      return code;
    }
    for (int m = 0; m < chip.block_size; ++m) {
      const uint8_t b = image_.ImageBuffer[static_cast<std::size_t>(chip.block_size * i + m)];
      if (uint8_t code = s.Echoed(b, out::kDataEchoSilent, out::kDataEchoWrong)) return code;
      ++progress.bytes_sent;
    }
    s.Send(kBlockEnd);
  }

  if (uint8_t code = EndBlocks(out::kEndQuerySilent, out::kEndQueryWrong)) return code;
  return chip.success;
}

}  // namespace kakikomi
