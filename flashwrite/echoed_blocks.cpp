// The dialogue the H8/3052F's and H8/3067F's writers share: the clock
// query and the timing values built for the clock it gives, the write
// command, then every block that holds data, asked for by the writer, its
// number and data echoed; in fast mode the data go out ahead of their
// echoes.
#include "flashwrite/dialogue.h"
#include "flashwrite/values.h"

namespace kakikomi {

namespace {
constexpr uint8_t kClockQuery = 'S';
constexpr uint8_t kWriteCommand = 'W';
constexpr uint8_t kQuery = '?';  // the writer asks whether a block follows
constexpr uint8_t kYes = 'Y';
constexpr uint8_t kNo = 'N';     // no more blocks
constexpr uint8_t kReady = 'R';  // the writer takes the block number
constexpr uint8_t kBlockEnd = 'E';
constexpr const char* kFastHint = "高速書込みを外して、もう一度書き込んでください。";
}  // namespace

Step EchoedBlocks(DialogueContext& ctx, const ChipRow& chip, const EchoedBlockStyle& style) {
  Session& s = ctx.session;

  // The clock, measured from the writer's reply, and the timing values
  // built for it.
  if (style.pause_before_clock_ms > 0) s.Pause(style.pause_before_clock_ms);
  s.Send(kClockQuery);
  if (auto failed = s.Await(Step::ClockSilent)) return *failed;
  const int c = ClockFromSetting(s.BitRate(), s.TakeByte());
  ctx.op.ClockMeasured(c);
  std::vector<uint8_t> timing;
  // A clock no board of the chip runs at is a garbled reply, and one the
  // timing values cannot be built for would program the flash with
  // nonsense times: stop before any of them goes out.
  if (c < chip.clock_min_mhz || c > chip.clock_max_mhz) return Step::ClockOutOfRange;
  if (!TimingBytes(style.timing, c, &timing)) return Step::ClockOutOfRange;
  s.Send(timing[0]);
  s.SendEach(std::span<const uint8_t>(timing).subspan(1));
  s.Send(kWriteCommand);

  ctx.TakeFlashImage();
  ctx.op.Busy(true);

  // Every block that holds data: offered, numbered and sent byte by byte,
  // each echoed.
  Progress progress = ctx.StartSparseBar(chip);
  for (int j = 0; j < chip.blocks; ++j) {
    if (!ctx.DrawSparseBlock(progress, chip, j)) continue;

    if (auto failed = s.Expect(kQuery, Step::BlockQuerySilent, Step::BlockQueryWrong)) {
      return *failed;
    }
    s.Send(kYes);
    if (auto failed = s.Expect(kReady, Step::BlockReadySilent, Step::BlockReadyWrong)) {
      return *failed;
    }
    const auto high = static_cast<uint8_t>(j / 256);
    const auto low = static_cast<uint8_t>(j % 256);
    if (style.number_in_one_send) {
      if (auto failed =
              s.EchoedPair({high, low}, Step::BlockNumberSilent, Step::BlockNumberWrong)) {
        return *failed;
      }
    } else {
      if (auto failed = s.Echoed(high, Step::BlockNumberSilent, Step::BlockNumberWrong)) {
        return *failed;
      }
      if (auto failed = s.Echoed(low, Step::BlockNumberLowSilent, Step::BlockNumberLowWrong)) {
        return *failed;
      }
    }
    if (ctx.mode().fast) {
      // Fast: the data go out in runs ahead of their echoes, none longer
      // than the writer's serial unit takes without an overrun.
      const auto block = std::span<const uint8_t>(ctx.image().ImageBuffer)
                             .subspan(static_cast<std::size_t>(chip.block_size * j),
                                      static_cast<std::size_t>(chip.block_size));
      if (auto failed = s.EchoedInRuns(block, FastRunBytes(chip.block_size), Step::DataEchoSilent,
                                       Step::DataEchoWrong)) {
        ctx.op.FastModeHint(kFastHint);
        return *failed;
      }
      progress.bytes_sent += chip.block_size;
    } else {
      for (int k = 0; k < chip.block_size; ++k) {
        const uint8_t b =
            ctx.image().ImageBuffer[static_cast<std::size_t>(chip.block_size * j + k)];
        if (auto failed = s.Echoed(b, Step::DataEchoSilent, Step::DataEchoWrong)) return *failed;
        ++progress.bytes_sent;
      }
    }
    s.Send(kBlockEnd);
    ++ctx.blocks_done;
  }

  if (auto failed = s.Expect(kQuery, Step::EndQuerySilent, Step::EndQueryWrong)) return *failed;
  s.Send(kNo);
  return Step::Success;
}

}  // namespace kakikomi
