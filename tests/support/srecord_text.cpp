/*
 * Builds S-record text in layers: single bytes are gathered into runs of adjacent addresses, runs
 * are cut into records, and Rec turns each record into hex. The maps' ascending order puts data
 * records in address order and lets a run be found by comparing with the previous address alone.
 */
#include "tests/support/srecord_text.h"

#include <fmt/core.h>

#include <algorithm>
#include <stdexcept>

namespace kakikomi::test {

std::string Rec(char type, uint32_t address, const std::vector<uint8_t>& data) {
  int address_bytes = 2;
  if (type == '2' || type == '6' || type == '8') address_bytes = 3;
  if (type == '3' || type == '7') address_bytes = 4;
  // The count covers address, data and the checksum byte, and must fit two hex digits: at most 252
  // data bytes with a 2-byte address.
  const int count = address_bytes + static_cast<int>(data.size()) + 1;
  std::string s = fmt::format("S{}{:02X}", type, count);
  int sum = count;
  for (int i = address_bytes - 1; i >= 0; --i) {
    const int b = static_cast<int>((address >> (8 * i)) & 0xFF);
    s += fmt::format("{:02X}", b);
    sum += b;
  }
  for (uint8_t b : data) {
    s += fmt::format("{:02X}", b);
    sum += b;
  }
  // Ones' complement of the sum's low byte: type '9', address 0, no data sums to 3, giving
  // S9030000FC.
  s += fmt::format("{:02X}", (~sum) & 0xFF);
  return s;
}

std::vector<uint8_t> Bytes(std::size_t n, uint8_t first, uint8_t step) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + step * i);
  return v;
}

std::string SRecordFile(const std::map<uint32_t, std::vector<uint8_t>>& runs, char data_type,
                        std::size_t per_record) {
  char end_type = 0;
  if (data_type == '1') end_type = '9';
  if (data_type == '2') end_type = '8';
  if (data_type == '3') end_type = '7';
  // With per_record 0 the inner loop would never advance.
  if (end_type == 0 || per_record == 0) throw std::invalid_argument("no such data records");
  std::string text = Rec('0', 0, {'H', 'D', 'R'}) + "\n";
  for (const auto& [at, bytes] : runs) {
    for (std::size_t off = 0; off < bytes.size(); off += per_record) {
      const std::size_t n = std::min(per_record, bytes.size() - off);
      const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(off);
      text += Rec(data_type, at + static_cast<uint32_t>(off), {first, first + n}) + "\n";
    }
  }
  return text + Rec(end_type, 0, {}) + "\n";
}

std::string SRecordFile(const std::map<uint32_t, uint8_t>& bytes, char data_type,
                        std::size_t per_record) {
  std::map<uint32_t, std::vector<uint8_t>> runs;
  uint32_t run_start = 0;
  uint32_t next = 0;
  for (const auto& [at, value] : bytes) {
    // Addresses 5, 6, 9 give runs at 5 (two bytes) and 9 (one).
    if (runs.empty() || at != next) run_start = at;
    runs[run_start].push_back(value);
    next = at + 1;
  }
  return SRecordFile(runs, data_type, per_record);
}

}  // namespace kakikomi::test
