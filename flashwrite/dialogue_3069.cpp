// The H8/3069F: its clock settled with the user, then the command protocol
// of the chip's built-in boot program: inquiry, device, clock mode and
// bit-rate selection, erasure, and 128-byte programming messages with
// checksums.
#include <algorithm>
#include <cmath>
#include <vector>

#include "flashwrite/flash_writer.h"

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

// The device code "0101" and clock mode 0 this program asks for.
constexpr uint8_t kDeviceCode[] = {0x30, 0x31, 0x30, 0x31};

constexpr int32_t kClockDefault = 2500;  // hundredths of a MHz
constexpr int32_t kClockMin = 1000;
constexpr int32_t kClockMax = 2500;
}  // namespace

int32_t FlashWriter::SettleClock69() {
  int32_t clock = settings_.ReadIniInt("CPU", "Clk69", kClockDefault);
  const std::string question = "H8/3069Fのクロックは " + ClockText(clock) + " MHzです。";
  if (op_.Ask(Question::ClockCorrect, question) == Answer::Yes) return clock;
  const std::array<std::string, 3> labels{"H8/3069Fのクロックを", "入力してください。", ""};
  for (;;) {
    std::string value_text = ClockText(clock);
    op_.EnterClock(labels, value_text, 100);
    clock = ParseClockEntry(value_text);
    if (clock >= kClockMin && clock <= kClockMax) {
      settings_.WriteIniString("CPU", "Clk69", NumberText(clock));
      return clock;
    }
    op_.Tell(Notice::ClockRange, "ｸﾛｯｸは10～25MHzにしてください。");
  }
}

uint8_t FlashWriter::Dialogue3069() {
  namespace out = outcome::h3069;
  const ChipRow& chip = RowOf(Chip::H8_3069F);
  Session& s = session_;

  // A command message: its bytes, each by its own send, and the byte that
  // makes them sum to 0.
  auto send_message = [&](std::vector<uint8_t> msg) {
    msg.push_back(MessageChecksum(msg));
    s.SendEach(msg);
  };

  s.Send(kInquiry);
  s.Pause(100);
  const std::span<const uint8_t> reply = s.Gather();
  op_.InquiryReplied(reply, InquiryText(reply));

  std::vector<uint8_t> device{kDeviceSelect, sizeof kDeviceCode};
  device.insert(device.end(), std::begin(kDeviceCode), std::end(kDeviceCode));
  send_message(device);
  if (uint8_t code = s.Acknowledged(out::kDeviceSilent, out::kDeviceRefused)) return code;
  send_message({kClockModeSelect, 0x01, 0x00});
  if (uint8_t code = s.Acknowledged(out::kClockModeSilent, out::kClockModeRefused)) return code;

  // Bit rate in hundreds of bit/s, the clock in hundredths of a MHz, and
  // the multiplication ratios of the system and peripheral clocks (1).
  const double rate = 600.0 * std::pow(2.0, s.link().BaudIndex());
  const auto rate_field = static_cast<uint16_t>(static_cast<int64_t>(rate / 100.0) & 0xFFFF);
  const auto clock_field = static_cast<uint16_t>(clock69_ & 0xFFFF);
  send_message({kBitRateSelect, 0x07, static_cast<uint8_t>(rate_field >> 8),
                static_cast<uint8_t>(rate_field & 0xFF), static_cast<uint8_t>(clock_field >> 8),
                static_cast<uint8_t>(clock_field & 0xFF), 0x01, 0x01, 0x01});
  if (uint8_t code = s.Acknowledged(out::kBitRateSilent, out::kBitRateRefused)) return code;

  // The new rate is confirmed with an acknowledgement of the host's own.
  s.Pause(200);
  s.Send(kAck);
  if (uint8_t code = s.Acknowledged(out::kConfirmSilent, out::kConfirmRefused)) return code;

  s.Pause(100);
  LoadFlashImage();
  op_.Busy(true);

  int32_t start = s.Timer();
  s.Send(kEraseSelect);
  if (uint8_t code = s.Acknowledged(out::kEraseSilent, out::kEraseRefused, start, kEraseLimitMs)) {
    return code;
  }
  start = s.Timer();
  s.Send(kProgramSelect);
  if (uint8_t code = s.Acknowledged(out::kProgramSelectSilent, out::kProgramSelectRefused, start)) {
    return code;
  }

  const int size = chip.block_size;
  Progress progress = StartSparseBar(chip);
  for (int j = 0; j < chip.blocks; ++j) {
    if (!DrawSparseBlock(progress, chip, j)) continue;

    start = s.Timer();
    const uint32_t address = static_cast<uint32_t>(size) * j;
    std::vector<uint8_t> msg{kProgram, static_cast<uint8_t>(address >> 24),
                             static_cast<uint8_t>(address >> 16),
                             static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    msg.insert(msg.end(), image_.ImageBuffer.begin() + address,
               image_.ImageBuffer.begin() + address + size);
    send_message(std::move(msg));
    if (uint8_t code = s.Await(out::kBlockSilent, 1500, start)) return code;
    s.Pause(100);
    s.Gather();
    if (s.First() != kAck) return out::kBlockRefused;
    progress.bytes_sent += size;
  }

  // The end of programming: address FF FF FF FF, its checksum 0xB4 sent as
  // it stands.
  s.SendEach({kProgram, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4});
  if (uint8_t code = s.Acknowledged(out::kEndSilent, out::kEndRefused)) return code;
  return chip.success;
}

}  // namespace kakikomi
