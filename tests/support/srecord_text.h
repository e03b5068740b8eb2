// S-record text with correct checksums, so a test states the records it
// means and breaks only the field it is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kakikomi::test {

// "S<type><count><address><data><checksum>" without a line end. The type
// gives the address length: 2 bytes for S0, S1, S5, S9; 3 for S2, S8; 4 for
// S3, S7.
std::string Rec(char type, uint32_t address, const std::vector<uint8_t>& data);

// n bytes first, first + step, ... (modulo 256).
std::vector<uint8_t> Bytes(std::size_t n, uint8_t first, uint8_t step = 1);

// A whole file: an S0 header, the runs (start address, bytes) as data
// records of data_type ('1', '2' or '3') with at most per_record bytes each,
// then the end record that goes with the type, at address 0. Every line ends
// in "\n".
std::string SRecordFile(const std::map<uint32_t, std::vector<uint8_t>>& runs, char data_type = '2',
                        std::size_t per_record = 16);
// The same for single bytes by address: bytes at addresses that follow each
// other share a record.
std::string SRecordFile(const std::map<uint32_t, uint8_t>& bytes, char data_type = '2',
                        std::size_t per_record = 16);

}  // namespace kakikomi::test
