// The start the H8/3052F's and H8/3067F's writers share: the clock query,
// the timing values built for the clock it gives, the write command, and
// the user's image loaded.
#include "flashwrite/flash_writer.h"

namespace kakikomi {

uint8_t FlashWriter::TimingPrologue(Chip chip, float pause_ms, uint8_t clock_silent,
                                    uint8_t out_of_range) {
  constexpr uint8_t kClockQuery = 'S';
  constexpr uint8_t kWriteCommand = 'W';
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

}  // namespace kakikomi
