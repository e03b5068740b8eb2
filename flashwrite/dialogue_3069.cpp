// The H8/3069F: its clock settled with the user, then the command protocol
// of the chip's built-in boot program: inquiry, device, clock mode and
// bit-rate selection, erasure, and 128-byte programming messages with
// checksums. One list of steps serves the standard and the fast dialogue;
// the session's style says how each message goes out and each answer is
// taken, and fast mode raises the bit rate in place of the standard
// selection.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "flashwrite/dialogue.h"
#include "flashwrite/values.h"

namespace kakikomi {

namespace {
constexpr uint8_t kInquiry = 0x20;
constexpr uint8_t kDeviceSelect = 0x10;
constexpr uint8_t kClockModeSelect = 0x11;
constexpr uint8_t kBitRateSelect = 0x3F;
constexpr uint8_t kEraseSelect = 0x40;    // enters the programming/erasing state
constexpr uint8_t kProgramSelect = 0x43;  // user MAT programming
constexpr uint8_t kProgram = 0x50;        // 128 bytes at an address, or the end
constexpr int32_t kEraseLimitMs = 15000;
constexpr uint8_t kBlankCheck = 0x4D;  // user MAT blank check
constexpr uint8_t kNotBlank = 0x52;    // its error code: a cell is written

// The device code "0101" and clock mode 0 this program asks for.
constexpr uint8_t kDeviceCode[] = {0x30, 0x31, 0x30, 0x31};

constexpr int32_t kClockMin = 1000;
constexpr int32_t kClockMax = 2500;

// The checksum that makes a message's bytes sum to 0, appended.
std::vector<uint8_t> Checksummed(std::vector<uint8_t> msg) {
  msg.push_back(MessageChecksum(msg));
  return msg;
}

std::vector<uint8_t> DeviceMessage() {
  std::vector<uint8_t> device{kDeviceSelect, sizeof kDeviceCode};
  device.insert(device.end(), std::begin(kDeviceCode), std::end(kDeviceCode));
  return Checksummed(std::move(device));
}

std::vector<uint8_t> ClockModeMessage() { return Checksummed({kClockModeSelect, 0x01, 0x00}); }

// Bit rate in hundreds of bit/s, the clock in hundredths of a MHz, and the
// multiplication ratios of the system and peripheral clocks (1).
std::vector<uint8_t> BitRateMessage(uint16_t rate_field, uint16_t clock_field) {
  return Checksummed({kBitRateSelect, 0x07, static_cast<uint8_t>(rate_field >> 8),
                      static_cast<uint8_t>(rate_field & 0xFF),
                      static_cast<uint8_t>(clock_field >> 8),
                      static_cast<uint8_t>(clock_field & 0xFF), 0x01, 0x01, 0x01});
}

// The rate field of the rate the port was opened at: 600 x 2^BaudIndex.
uint16_t OpeningRateField(int16_t baud_index) {
  const double rate = 600.0 * std::pow(2.0, baud_index);
  return static_cast<uint16_t>(static_cast<int64_t>(rate / 100.0) & 0xFFFF);
}

std::vector<uint8_t> BlockMessage(const std::vector<uint8_t>& image, uint32_t address, int size) {
  std::vector<uint8_t> msg{kProgram, static_cast<uint8_t>(address >> 24),
                           static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                           static_cast<uint8_t>(address)};
  msg.insert(msg.end(), image.begin() + address, image.begin() + address + size);
  return Checksummed(std::move(msg));
}

// The end of programming: address FF FF FF FF, its checksum 0xB4 sent as it
// stands.
constexpr uint8_t kEndMessage[] = {kProgram, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4};

constexpr const char* kHint = "高速書込みを外して、もう一度書き込んでください。";

std::optional<Step> RaiseRate3069(DialogueContext& ctx);
Step BlankCheck3069(DialogueContext& ctx);

}  // namespace

void SettleClock3069(DialogueContext& ctx, SerialLink& link) {
  ClockQuestion q;
  q.stored = ctx.request.clock69;
  q.question = "H8/3069Fのクロックは " + ClockText(q.stored) + " MHzです。";
  q.entry_labels = {"H8/3069Fのクロックを", "入力してください。", ""};
  q.range_notice = "ｸﾛｯｸは10～25MHzにしてください。";
  q.min = kClockMin;
  q.max = kClockMax;
  const int32_t clock = ctx.op.SettleClock(q);
  // The boot program is matched at the one rate the clock gives.
  link.SetLine(ctx.request.line);
  ctx.op.Busy(true);
  if (clock >= 1000 && clock <= 1599) {
    link.SetBaudIndex(4);
  } else if (clock >= 1600 && clock <= 2500) {
    link.SetBaudIndex(5);
  }
  ctx.clock69 = clock;
}

Step Dialogue3069(DialogueContext& ctx) {
  const ChipRow& chip = RowOf(Chip::H8_3069F);
  Session& s = ctx.session;
  const Style style = ctx.mode().fast ? Style::Fast : Style::Standard;

  s.Send(kInquiry);
  const std::span<const uint8_t> reply = s.Inquired(style);
  ctx.op.InquiryReplied(reply, InquiryText(reply));

  s.SendMessage(DeviceMessage(), style);
  if (auto failed = s.Answered(style, Step::DeviceSilent, Step::DeviceRefused)) return *failed;
  s.SendMessage(ClockModeMessage(), style);
  if (auto failed = s.Answered(style, Step::ClockModeSilent, Step::ClockModeRefused)) {
    return *failed;
  }
  if (style == Style::Fast) {
    if (auto failed = RaiseRate3069(ctx)) return *failed;
  } else {
    const auto clock_field = static_cast<uint16_t>(ctx.clock69 & 0xFFFF);
    s.SendMessage(BitRateMessage(OpeningRateField(s.link().BaudIndex()), clock_field), style);
    if (auto failed = s.Answered(style, Step::BitRateSilent, Step::BitRateRefused)) return *failed;
    // The new rate is confirmed with an acknowledgement of the host's own.
    s.Pause(200);
    s.Send(kAck);
    if (auto failed = s.Answered(style, Step::ConfirmSilent, Step::ConfirmRefused)) return *failed;
    s.Pause(100);
  }

  ctx.TakeFlashImage();
  ctx.op.Busy(true);

  int32_t start = s.Timer();
  s.Send(kEraseSelect);
  if (auto failed =
          s.Answered(style, Step::EraseSilent, Step::EraseRefused, start, kEraseLimitMs)) {
    return *failed;
  }
  start = s.Timer();
  s.Send(kProgramSelect);
  if (auto failed =
          s.Answered(style, Step::ProgramSelectSilent, Step::ProgramSelectRefused, start)) {
    return *failed;
  }

  // Every block that holds data; a standard answer is gathered once the
  // block has had time to be programmed.
  const int size = chip.block_size;
  Progress progress = ctx.StartSparseBar(chip);
  for (int j = 0; j < chip.blocks; ++j) {
    if (!ctx.DrawSparseBlock(progress, chip, j)) continue;
    start = s.Timer();
    const uint32_t address = static_cast<uint32_t>(size) * j;
    s.SendMessage(BlockMessage(ctx.image().ImageBuffer, address, size), style);
    if (auto failed = s.Answered(style, Step::BlockSilent, Step::BlockRefused, start, 1500, 100)) {
      return *failed;
    }
    progress.bytes_sent += size;
    ++ctx.blocks_done;
  }

  s.SendMessage(kEndMessage, style);
  if (auto failed = s.Answered(style, Step::EndSilent, Step::EndRefused)) return *failed;
  return ctx.erasing ? BlankCheck3069(ctx) : Verify3069(ctx);
}

namespace {

Step BlankCheck3069(DialogueContext& ctx) {
  Session& s = ctx.session;
  // Back in its selection wait the boot program looks at the whole user MAT.
  s.Send(kBlankCheck);
  const Session::BootAnswer answer = s.TakeAck(Step::BlankSilent, Step::BlankWrong);
  if (!answer.failed) return Step::Erased;
  if (answer.first == (0x80 | kBlankCheck) && answer.error == kNotBlank) return Step::NotBlank;
  return *answer.failed;
}

std::optional<Step> RaiseRate3069(DialogueContext& ctx) {
  const ChipRow& chip = RowOf(Chip::H8_3069F);
  Session& s = ctx.session;
  const uint32_t matched = s.Rate();
  const auto clock_field = static_cast<uint16_t>(ctx.clock69 & 0xFFFF);
  const uint16_t matched_field = OpeningRateField(s.link().BaudIndex());

  // The rate asked for must be one the chip's serial unit makes at the
  // clock, or the chip would refuse it anyway.
  std::optional<RateSetting> raised;
  if (ctx.mode().rate == 0) {
    raised = FastRateFor(chip, ctx.clock69, ctx.mode().max_rate);
  } else if (const RateCheck named = CheckNamedRate(chip, ctx.clock69, ctx.mode().rate);
             named.fault == RateFault::None) {
    raised = named.setting;
  }
  if (raised && raised->rate == matched) raised.reset();

  uint32_t confirm_at = matched;
  if (raised) {
    s.SendTogether(BitRateMessage(static_cast<uint16_t>(raised->rate / 100), clock_field));
    const Session::BootAnswer answer = s.TakeAck(Step::BitRateSilent, Step::BitRateRefused);
    if (!answer.failed) {
      confirm_at = raised->rate;
    } else if (answer.first == 0x80 + kBitRateSelect && answer.error) {
      ctx.op.FastRateRefused(
          raised->rate, matched, *answer.error,
          fmt::format("通信速度 {}bps は受け付けられませんでした。{}bps で続けます。", raised->rate,
                      matched));
      raised.reset();
    } else {
      return answer.failed;
    }
  }
  if (!raised) {
    s.SendTogether(BitRateMessage(matched_field, clock_field));
    if (auto failed = s.TakeAck(Step::BitRateSilent, Step::BitRateRefused).failed) return *failed;
  }

  // The chip runs at the new rate from its acknowledgement on; the host
  // follows and confirms there.
  if (confirm_at != matched && !s.SetRate(confirm_at)) {
    ctx.op.FastModeHint(kHint);
    return Step::ConfirmSilent;
  }
  s.Pause(200);
  s.Send(kAck);
  if (auto failed = s.TakeAck(Step::ConfirmSilent, Step::ConfirmRefused).failed) {
    if (confirm_at != matched) ctx.op.FastModeHint(kHint);
    return failed;
  }
  if (confirm_at != matched) ctx.op.RateRaised(confirm_at);
  return std::nullopt;
}

}  // namespace

}  // namespace kakikomi
