// The pure arithmetic of the writes: rounding, the writers' clock and
// timing bytes, the 3069F's clock text and entry, the inquiry text, message
// checksums and the bar's count of blocks to send.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chips/chips.h"

namespace kakikomi {

// Halves go to the even neighbour: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
long long RoundHalfEven(double x);
// The target clock in MHz the writers' bit-rate setting N gives at B bit/s.
int ClockFromSetting(uint32_t bit_rate, uint8_t n);
// One of the values that follow the clock query's reply: the clock c
// itself (factor 0) or c * factor / 6 - 2 rounded half to even, in width
// bytes, the high one first.
struct TimingField {
  double factor;
  int width;
};
// What each writer takes: the 3052F's six bytes, the 3067F's seven.
inline constexpr TimingField kTiming3052[] = {{0, 1}, {5, 1}, {30, 1}, {50, 1}, {200, 2}};
inline constexpr TimingField kTiming3067[] = {{0, 1}, {10, 1}, {50, 1}, {150, 2}, {500, 2}};
// The bytes of fields for the clock c; false when one does not fit its bytes.
bool TimingBytes(std::span<const TimingField> fields, int c, std::vector<uint8_t>* bytes);

// A clock in hundredths of a MHz as the question and VALSET show it:
// 2500 -> "25", 2450 -> "24.5", 2048 -> "20.48".
std::string ClockText(int32_t hundredths);
// The clock an entry in VALSET stands for, in hundredths of a MHz: the
// number the text begins with (blanks before it skipped, 0 when none) times
// 100, halves to the even neighbour.
int32_t ParseClockEntry(std::string_view text);
// The second line of Text2 after the inquiry: how one reply byte reads.
std::string InquiryCharacter(uint8_t byte);
// Text2 after the inquiry of the 3069F's boot program.
std::string InquiryText(std::span<const uint8_t> reply);
// 3069F command message checksum: all bytes, checksum included, sum to 0.
uint8_t MessageChecksum(std::span<const uint8_t> bytes);

// A bit rate as the 3069F's serial unit makes it at a clock: its register
// value and how far it misses.
struct RateSetting {
  uint32_t rate = 0;
  int n = 0;           // register value, round(clock / (steps * rate)) - 1
  double error = 0.0;  // (made - rate) / rate
};
// The setting for rate at clock (hundredths of a MHz) on the chip's serial
// unit; nothing when the register value falls outside 0 to 255 or the rate
// is missed by more than the chip's tolerance.
std::optional<RateSetting> RateSettingFor(const ChipRow& chip, int32_t clock, uint32_t rate);
// The highest of the chip's fast rates up to max_rate that the clock makes;
// nothing when none.
std::optional<RateSetting> FastRateFor(const ChipRow& chip, int32_t clock, uint32_t max_rate);

// Why a rate the user names cannot be raised to, for the front ends to word.
enum class RateFault : uint8_t {
  None,                // the message carries it and the clock makes it
  NoRateSelection,     // the chip's dialogue has no bit-rate selection
  NotCarried,          // the message carries hundreds of bit/s in 16 bits: not a
                       // multiple of 100, or above 6,553,500
  RegisterOutOfRange,  // the register value for it lies outside 0 to 255 (0 bit/s too)
  MissedTooFar,        // the clock makes it, but further off than the tolerance
};
// How a rate the user names fares at a clock (hundredths of a MHz). The
// setting holds the register value and the miss the clock gives, also when
// the miss is the fault, so that a front end can say by how much.
struct RateCheck {
  RateFault fault = RateFault::None;
  RateSetting setting;
};
RateCheck CheckNamedRate(const ChipRow& chip, int32_t clock, uint32_t rate);

// The byte-wise sum of the first `size` cells of the image, as the 3069F's
// boot program sums its user MAT: erased cells count as 0xFF.
uint32_t ByteSum(const std::vector<uint8_t>& image, uint32_t size);

// True when the size cells from `from` are all erased (0xFF).
bool AllErased(const std::vector<uint8_t>& image, int from, int size);
// The blocks of `size` bytes among the first `blocks` that hold data.
int CountSentBlocks(const std::vector<uint8_t>& image, int blocks, int size);

}  // namespace kakikomi
