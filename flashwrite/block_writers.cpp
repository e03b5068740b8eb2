// What the H8/3052F's and H8/3067F's writers share: the start (the clock
// query, the timing values built for the clock it gives, the write command,
// the user's image loaded), the offer of a block, and the end.
#include "flashwrite/flash_writer.h"

namespace kakikomi {

namespace {
constexpr uint8_t kClockQuery = 'S';
constexpr uint8_t kWriteCommand = 'W';
constexpr uint8_t kQuery = '?';  // the writer asks whether a block follows
constexpr uint8_t kYes = 'Y';
constexpr uint8_t kNo = 'N';     // no more blocks
constexpr uint8_t kReady = 'R';  // the writer takes the block number
}  // namespace

uint8_t FlashWriter::TimingPrologue(Chip chip, float pause_ms, uint8_t clock_silent,
                                    uint8_t out_of_range) {
  Session& s = session_;

  if (pause_ms > 0) s.Pause(pause_ms);
  s.Send(kClockQuery);
  if (uint8_t code = s.Await(clock_silent)) return code;
  const int c = ClockFromSetting(s.BitRate(), s.TakeByte());
  op_.ClockMeasured(c);

  std::vector<uint8_t> timing;
  // A clock the timing values cannot be built for would program the flash
  // with nonsense times: stop before any of them goes out.
  if (!TimingBytes(chip, c, &timing)) return out_of_range;
  s.Send(timing[0]);
  s.LetEventsRun();
  s.SendEach(std::span<const uint8_t>(timing).subspan(1));
  s.Send(kWriteCommand);

  LoadFlashImage();
  op_.Busy(true);
  return 0;
}

uint8_t FlashWriter::OfferBlock(const BlockOfferCodes& codes) {
  Session& s = session_;
  if (uint8_t code = s.Expect(kQuery, codes.query_silent, codes.query_wrong)) return code;
  s.Send(kYes);
  return s.Expect(kReady, codes.ready_silent, codes.ready_wrong);
}

uint8_t FlashWriter::EndBlocks(uint8_t query_silent, uint8_t query_wrong) {
  Session& s = session_;
  if (uint8_t code = s.Expect(kQuery, query_silent, query_wrong)) return code;
  s.Send(kNo);
  return 0;
}

}  // namespace kakikomi
