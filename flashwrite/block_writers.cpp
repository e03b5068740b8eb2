// The dialogue the H8/3052F's and H8/3067F's writers share: the clock
// query and the timing values built for the clock it gives, the write
// command, then every block that holds data, asked for by the writer, its
// number and data echoed.
#include "flashwrite/flash_writer.h"

namespace kakikomi {

namespace {
constexpr uint8_t kClockQuery = 'S';
constexpr uint8_t kWriteCommand = 'W';
constexpr uint8_t kQuery = '?';  // the writer asks whether a block follows
constexpr uint8_t kYes = 'Y';
constexpr uint8_t kNo = 'N';     // no more blocks
constexpr uint8_t kReady = 'R';  // the writer takes the block number
constexpr uint8_t kBlockEnd = 'E';
}  // namespace

uint8_t FlashWriter::EchoedBlocks(const ChipRow& chip, const EchoedBlockSteps& steps) {
  Session& s = *session_;

  // The clock, measured from the writer's reply, and the timing values
  // built for it.
  if (steps.pause_before_clock_ms > 0) s.Pause(steps.pause_before_clock_ms);
  s.Send(kClockQuery);
  if (uint8_t code = s.Await(steps.clock_silent)) return code;
  const int c = ClockFromSetting(s.BitRate(), s.TakeByte());
  op_->ClockMeasured(c);
  std::vector<uint8_t> timing;
  // A clock the timing values cannot be built for would program the flash
  // with nonsense times: stop before any of them goes out.
  if (!TimingBytes(chip.chip, c, &timing)) return steps.clock_out_of_range;
  s.Send(timing[0]);
  s.LetEventsRun();
  s.SendEach(std::span<const uint8_t>(timing).subspan(1));
  s.Send(kWriteCommand);

  TakeFlashImage();
  op_->Busy(true);

  // Every block that holds data: offered, numbered and sent byte by byte,
  // each echoed.
  Progress progress = StartSparseBar(chip);
  for (int j = 0; j < chip.blocks; ++j) {
    if (!DrawSparseBlock(progress, chip, j)) continue;

    if (uint8_t code = s.Expect(kQuery, steps.query_silent, steps.query_wrong)) return code;
    s.Send(kYes);
    if (uint8_t code = s.Expect(kReady, steps.ready_silent, steps.ready_wrong)) return code;
    const auto high = static_cast<uint8_t>(j / 256);
    const auto low = static_cast<uint8_t>(j % 256);
    if (steps.number_in_one_send) {
      if (uint8_t code = s.EchoedPair({high, low}, steps.number_silent, steps.number_wrong)) {
        return code;
      }
    } else {
      if (uint8_t code = s.Echoed(high, steps.number_silent, steps.number_wrong)) return code;
      if (uint8_t code = s.Echoed(low, steps.number_low_silent, steps.number_low_wrong)) {
        return code;
      }
    }
    for (int k = 0; k < chip.block_size; ++k) {
      const uint8_t b = image().ImageBuffer[static_cast<std::size_t>(chip.block_size * j + k)];
      if (uint8_t code = s.Echoed(b, steps.data_silent, steps.data_wrong)) return code;
      ++progress.bytes_sent;
    }
    s.Send(kBlockEnd);
  }

  if (uint8_t code = s.Expect(kQuery, steps.end_silent, steps.end_wrong)) return code;
  s.Send(kNo);
  return chip.success;
}

}  // namespace kakikomi
