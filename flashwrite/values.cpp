/*
 * Does the writes' arithmetic and text conversion without touching the line or keeping state.
 * RoundHalfEven sits under the clock, timing and rate calculations, so halves are treated alike in
 * them. Rate requests end in SerialUnitSetting, which returns a setting with a fault:
 * RateSettingFor drops faulty ones, FastRateFor takes the first that passes, and CheckNamedRate
 * hands the fault to the caller. Mind the units: ClockFromSetting and TimingBytes use whole MHz,
 * the rate and clock-text functions hundredths of a MHz.
 */
#include "flashwrite/values.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kakikomi {

namespace {

// Reaches three bytes at most, so cp must not exceed 0xFFFF. 0xFF61 becomes EF BD A1.
void AppendUtf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// The range is not checked: from + size must stay within the image. A size of 0 counts as erased.
bool AllErased(const std::vector<uint8_t>& image, int from, int size) {
  return std::all_of(image.begin() + from, image.begin() + from + size,
                     [](uint8_t b) { return b == 0xFF; });
}

int CountSentBlocks(const std::vector<uint8_t>& image, int blocks, int size) {
  int n = 0;
  for (int j = 0; j < blocks; ++j) n += AllErased(image, j * size, size) ? 0 : 1;
  return n;
}

long long RoundHalfEven(double x) {
  const double f = std::floor(x);
  // Since floor goes downwards, d is in 0 to 1 for negative x too: -2.5 gives f = -3, d = 0.5, and
  // goes to -2.
  const double d = x - f;
  double r = f;
  if (d > 0.5) {
    r = f + 1;
  } else if (d == 0.5) {
    r = std::fmod(f, 2.0) == 0 ? f : f + 1;
  }
  constexpr double lo = static_cast<double>(std::numeric_limits<long long>::min());
  // The largest long long has no exact double and becomes 2^63, one too many to cast back, hence
  // >= and the return before the cast.
  constexpr double hi = static_cast<double>(std::numeric_limits<long long>::max());
  if (r <= lo) return std::numeric_limits<long long>::min();
  if (r >= hi) return std::numeric_limits<long long>::max();
  return static_cast<long long>(r);
}

namespace {

// The register value and miss for rate, or the fault that stops it short of
// the tolerance.
RateCheck SerialUnitSetting(const ChipRow& chip, int32_t clock, uint32_t rate) {
  RateCheck check;
  check.setting.rate = rate;
  if (chip.rate_clock_steps <= 0) {
    check.fault = RateFault::NoRateSelection;
    return check;
  }
  if (rate == 0 || clock <= 0) {
    check.fault = RateFault::RegisterOutOfRange;
    return check;
  }
  // Hundredths of a MHz to Hz: 2500 becomes 25,000,000.
  const double phi = static_cast<double>(clock) * 10000.0;
  const double steps = static_cast<double>(chip.rate_clock_steps);
  // With 32 steps, 25 MHz and 115200 bit/s the quotient 6.78 rounds to 7, so n is 6; the rate made
  // is then about 111607, a miss of -3.1 %.
  const long long n = RoundHalfEven(phi / (steps * rate)) - 1;
  // Must come before the division below: a rate far too high rounds to 0, making n -1 and the
  // divisor 0.
  if (n < 0 || n > 255) {
    check.fault = RateFault::RegisterOutOfRange;
    return check;
  }
  const double made = phi / (steps * static_cast<double>(n + 1));
  check.setting.n = static_cast<int>(n);
  check.setting.error = (made - rate) / rate;
  if (std::abs(check.setting.error) > chip.fast_rate_tolerance) {
    check.fault = RateFault::MissedTooFar;
  }
  return check;
}

}  // namespace

std::optional<RateSetting> RateSettingFor(const ChipRow& chip, int32_t clock, uint32_t rate) {
  const RateCheck check = SerialUnitSetting(chip, clock, rate);
  if (check.fault != RateFault::None) return std::nullopt;
  return check.setting;
}

std::optional<RateSetting> FastRateFor(const ChipRow& chip, int32_t clock, uint32_t max_rate) {
  // The first rate that passes wins, so the result is the highest only if the chip's row lists its
  // rates in descending order.
  for (uint32_t rate : chip.fast_rates) {
    if (rate == 0 || rate > max_rate) continue;
    if (auto s = RateSettingFor(chip, clock, rate)) return s;
  }
  return std::nullopt;
}

RateCheck CheckNamedRate(const ChipRow& chip, int32_t clock, uint32_t rate) {
  // Asked only of chips with a rate selection, so the others get NoRateSelection whatever the
  // rate. A rate of 0 passes here and comes back as RegisterOutOfRange.
  if (chip.rate_clock_steps > 0 && (rate % 100 != 0 || rate / 100 > 0xFFFF)) {
    RateCheck check;
    check.fault = RateFault::NotCarried;
    check.setting.rate = rate;
    return check;
  }
  return SerialUnitSetting(chip, clock, rate);
}

int ClockFromSetting(uint32_t bit_rate, uint8_t n) {
  // 9600 bit/s with n = 80 gives 24.88, so 25 MHz.
  return static_cast<int>(
      RoundHalfEven(static_cast<double>(bit_rate) * (n + 1.0) * 32.0 / 1000000.0));
}

bool TimingBytes(std::span<const TimingField> fields, int c, std::vector<uint8_t>* bytes) {
  bytes->clear();
  for (const TimingField& f : fields) {
    // For c = 25, factor 5 gives 18.83, sent as 19, and factor 200 gives 831, sent as 03 3F. For c
    // = 1, factor 5 gives -1 and is refused.
    const long long v = f.factor == 0 ? c : RoundHalfEven(c * f.factor / 6.0 - 2.0);
    const long long max = f.width == 1 ? 0xFF : 0xFFFF;
    // Bytes already appended stay in *bytes, so a caller must use them only on true.
    if (v < 0 || v > max) return false;
    if (f.width == 2) bytes->push_back(static_cast<uint8_t>(v >> 8));
    bytes->push_back(static_cast<uint8_t>(v & 0xFF));
  }
  return !fields.empty();
}

std::string ClockText(int32_t hundredths) {
  const bool negative = hundredths < 0;
  // Widened before negating, as the lowest int32_t has no positive counterpart.
  const long long a = negative ? -static_cast<long long>(hundredths) : hundredths;
  std::string s = negative ? "-" : "";
  s += std::to_string(a / 100);
  const int frac = static_cast<int>(a % 100);
  if (frac != 0) {
    s.push_back('.');
    // The tenths digit is written even when 0, so 2405 reads "24.05"; only a trailing zero is
    // dropped.
    s.push_back(static_cast<char>('0' + frac / 10));
    if (frac % 10 != 0) s.push_back(static_cast<char>('0' + frac % 10));
  }
  return s;
}

int32_t ParseClockEntry(std::string_view text) {
  // Worked in decimal digits, not binary fractions, so 12.345 is the half
  // it looks like and goes to 1234.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  auto digit = [&](std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  constexpr long long kCap = 100000000000LL;  // far beyond any int32 result
  long long hundredths = 0;
  bool any = false;
  while (digit(i)) {
    // Capping at each digit keeps an endless run of digits from overflowing; the clamp at the end
    // brings it into range.
    hundredths = std::min(kCap, hundredths * 10 + (text[i] - '0') * 100);
    any = true;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    int place = 10;
    // place runs 10, 1, 0, so this takes two decimals at most and leaves i at the first digit
    // beyond them.
    while (digit(i) && place > 0) {
      hundredths += (text[i] - '0') * place;
      place /= 10;
      any = true;
      ++i;
    }
    if (digit(i)) {
      // The digits beyond the hundredths decide the rounding.
      const int first = text[i] - '0';
      bool beyond = false;
      for (++i; digit(i); ++i) beyond = beyond || text[i] != '0';
      // 12.355 has an odd 1235 and goes to 1236; 12.3451 lies past the half and goes to 1235.
      if (first > 5 || (first == 5 && (beyond || hundredths % 2 != 0))) ++hundredths;
    }
  }
  if (!any) return 0;
  // The sign comes after rounding, so negative entries mirror positive ones.
  if (negative) hundredths = -hundredths;
  return static_cast<int32_t>(std::clamp<long long>(hundredths, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string InquiryCharacter(uint8_t byte) {
  std::string s;
  if (byte >= 0x20 && byte <= 0x7E) {
    s.push_back(static_cast<char>(byte));
  } else if (byte >= 0xA1 && byte <= 0xDF) {
    // The Japanese code page shows these single bytes as half-width kana.
    AppendUtf8(s, 0xFF61 + (byte - 0xA1));
  } else {
    s.push_back('.');
  }
  return s;
}

std::string InquiryText(std::span<const uint8_t> reply) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : reply) {
    // Bytes below 0x10 get a single digit: 0x06 shows as "6".
    if (b >= 0x10) s.push_back(kHex[b >> 4]);
    s.push_back(kHex[b & 0xF]);
    s.push_back(' ');
  }
  s += "\r\n";
  for (uint8_t b : reply) {
    s += InquiryCharacter(b);
    s.push_back(' ');
  }
  return s;
}

uint8_t MessageChecksum(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  // The outer mask turns 0x100 into 0 when the sum is already a multiple of 256. Bytes 10 06 sum
  // to 0x16 and give EA.
  return static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

uint32_t ByteSum(const std::vector<uint8_t>& image, uint32_t size) {
  // A size beyond the image is cut to its length, so missing cells add nothing.
  const auto end = image.begin() + std::min<std::size_t>(size, image.size());
  uint32_t sum = 0;
  for (auto it = image.begin(); it != end; ++it) sum += *it;
  return sum;
}

}  // namespace kakikomi
