// Builds S-record lines with correct checksums, so a test states the records
// it means and breaks only the field it is about.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fmt/core.h"

namespace kakikomi::test {

// "S<type><count><address><data><checksum>" without a line end.
inline std::string Rec(char type, uint32_t address, const std::vector<uint8_t>& data) {
  int address_bytes = 2;
  if (type == '2' || type == '8') address_bytes = 3;
  if (type == '3' || type == '7') address_bytes = 4;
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
  s += fmt::format("{:02X}", (~sum) & 0xFF);
  return s;
}

inline std::vector<uint8_t> Bytes(std::size_t n, uint8_t first, uint8_t step = 1) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + step * i);
  return v;
}

}  // namespace kakikomi::test
