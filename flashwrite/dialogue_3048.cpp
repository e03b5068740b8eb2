// The dialogue with the H8/3048F's writer program: the clock measured from
// its reply, the write header, 64-byte blocks each requested by the writer,
// and a checksum at the end.
#include <algorithm>

#include "flashwrite/dialogue.h"
#include "flashwrite/values.h"

namespace kakikomi {

namespace {
constexpr uint8_t kClockQuery = 'S';
constexpr uint8_t kWriteCommand = 'W';
constexpr uint8_t kRequest = 0x11;  // the writer asks for the next block; the host answers with it
constexpr uint8_t kWriteStarted = 0x06;
// The final reply: written, or written with one of the writer's own notes.
constexpr uint8_t kFinalReplies[] = {0x06, 0x07, '0'};
}  // namespace

Step Dialogue3048(DialogueContext& ctx) {
  const ChipRow& chip = RowOf(Chip::H8_3048F);
  Session& s = ctx.session;

  // The clock: the writer's bit-rate setting at the matched rate.
  s.Pause(100);
  s.Send(kClockQuery);
  if (auto failed = s.Await(Step::ClockSilent)) return *failed;
  const int c = ClockFromSetting(s.BitRate(), s.TakeByte());
  ctx.op.ClockMeasured(c);
  // The writer sets its programming pulses from the clock it is handed.
  if (c < chip.clock_min_mhz || c > chip.clock_max_mhz) return Step::ClockOutOfRange;
  s.Send(static_cast<uint8_t>(c));

  // The write command, answered once the writer has erased the flash.
  s.SendEach({kWriteCommand, 0x00});
  s.Pause(10);
  if (auto failed = s.Await(Step::WriteStartSilent)) return *failed;
  if (s.TakeWaiting() != kWriteStarted) return Step::WriteStartWrong;

  // An erase announces one byte: the dialogue sends at least the first
  // byte of the first block, and a writer told of no data would not take it.
  // The byte is 0xFF, which programs nothing.
  // The length announced is what the blocks carry: the used length inside
  // the flash. Data past its end are left out (and were told of before the
  // write); announced, they would have the writer wait for bytes that
  // never come after the whole flash had been sent.
  const int size = chip.block_size;
  int32_t m = 1;
  if (!ctx.erasing) {
    ctx.TakeFlashImage();
    m = UsedLength(ctx.image(), chip.blocks * size);
  }
  // An image with nothing but erased bytes gives no length to announce; the
  // writer would wait for data that never comes.
  if (m <= 0) return Step::NoData;
  s.SendEach({0, 0, 0, 0, 0, static_cast<uint8_t>(m / 65536), static_cast<uint8_t>((m / 256) % 256),
              static_cast<uint8_t>(m % 256)});
  const int32_t q = s.Timer();

  Progress progress;
  progress.blocks = chip.blocks;
  progress.bytes_total = std::min<int64_t>(m, static_cast<int64_t>(chip.blocks) * size);
  progress.send_blocks = static_cast<int>((progress.bytes_total + size - 1) / size);

  // The blocks up to the image's used length; the last one ends with its
  // last used byte.
  int32_t sum = 0;
  bool complete = false;
  for (int j = 0; j < chip.blocks && !complete; ++j) {
    progress.block = j;
    progress.sent_blocks = j + 1;
    ctx.op.BlockDrawn(true, progress);
    if (auto failed = s.Expect(kRequest, Step::BlockRequestSilent, Step::BlockRequestWrong)) {
      return *failed;
    }
    s.Send(kRequest);
    sum = 0;
    for (int i = 0; i < size; ++i) {
      const int a = size * j + i;
      s.Send(ctx.image().ImageBuffer[static_cast<std::size_t>(a)]);
      sum += ctx.image().ImageBuffer[static_cast<std::size_t>(a)];
      ++progress.bytes_sent;
      if (a >= m - 1) {
        complete = true;
        break;
      }
    }
    ++ctx.blocks_done;
    if (!complete) s.Pause(100);
  }

  // The end: the writer's last request, the checksum of the last block and
  // its final reply, both within 1500 ms of the same start.
  const int32_t start = s.Timer();
  if (auto failed =
          s.Expect(kRequest, Step::EndRequestSilent, Step::EndRequestWrong, 1500, start)) {
    return *failed;
  }
  s.Send(kRequest);
  s.Send(static_cast<uint8_t>((0xFFFF - sum) % 256));
  if (auto failed = s.Await(Step::FinalReplySilent, 1500, start)) return *failed;
  const uint8_t final_reply = s.TakeByte();
  if (std::find(std::begin(kFinalReplies), std::end(kFinalReplies), final_reply) ==
      std::end(kFinalReplies)) {
    return Step::FinalReplyWrong;
  }
  ctx.op.TransferTimed(MsBetween(q, s.Timer()));
  return Step::Success;
}

}  // namespace kakikomi
