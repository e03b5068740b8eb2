// The dialogue with the H8/3052F's writer program: the shared start, then
// every 128-byte block that holds data, asked for by the writer, with its
// block number and every byte echoed.
#include "flashwrite/flash_writer.h"

namespace kakikomi {

uint8_t FlashWriter::Dialogue3052() {
  namespace out = outcome::h3052;
  const ChipRow& chip = RowOf(Chip::H8_3052F);
  Session& s = session_;

  if (uint8_t code = TimingPrologue(chip.chip, 0, out::kClockSilent, out::kClockOutOfRange)) {
    return code;
  }

  Progress progress = StartSparseBar(chip);
  for (int j = 0; j < chip.blocks; ++j) {
    if (!DrawSparseBlock(progress, chip, j)) continue;

    if (uint8_t code = OfferBlock(
            {out::kBlockQuerySilent, out::kBlockQueryWrong, out::kReadySilent, out::kReadyWrong})) {
      return code;
    }
    const std::array<uint8_t, 2> number{static_cast<uint8_t>(j / 256),
                                        static_cast<uint8_t>(j % 256)};
    if (uint8_t code = s.EchoedPair(number, out::kBlockNumberSilent, out::kBlockNumberWrong)) {
      return code;
    }
    for (int k = 0; k < chip.block_size; ++k) {
      const uint8_t b = image_.ImageBuffer[static_cast<std::size_t>(chip.block_size * j + k)];
      if (uint8_t code = s.Echoed(b, out::kDataEchoSilent, out::kDataEchoWrong)) return code;
      ++progress.bytes_sent;
    }
    s.Send(kBlockEnd);
  }

  if (uint8_t code = EndBlocks(out::kEndQuerySilent, out::kEndQueryWrong)) return code;
  return chip.success;
}

}  // namespace kakikomi
