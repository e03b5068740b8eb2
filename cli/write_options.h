// The arguments of kakikomi-cli write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chips/chips.h"
#include "flashwrite/write_operator.h"

namespace kakikomi::cli {

struct WriteOptions {
  // erase: the chip's flash is erased, no file is taken (kakikomi-cli erase).
  bool erase = false;
  std::optional<Chip> chip;
  // Each --port in the order given: none, the device the port settings
  // name; COM1..COM3: the one it names. Several: a board on each, written
  // side by side.
  std::vector<std::string> ports;
  // After each round of boards, wait for the next set and write again.
  bool repeat = false;
  // --clock, in hundredths of a MHz (10 to 25 MHz: read once, here).
  std::optional<int32_t> clock;
  std::optional<std::string> file;
  // --base: where a raw binary's first byte goes.
  std::optional<uint32_t> base;
  // 3069F fast mode: --fast / --no-fast, or nothing given (the stored
  // setting decides); --rate asks for one bit rate and, for the 3069F,
  // implies --fast.
  std::optional<bool> fast;
  std::optional<uint32_t> rate;
  // --max-rate: the highest rate fast mode picks by itself.
  std::optional<uint32_t> max_rate;
  // 3069F: the check after the write (--verify sum|read|none); nothing
  // given: the stored setting decides between sum and none.
  std::optional<Verify> verify;
  bool quiet = false;
  bool trace = false;
  bool save = false;              // store in Mon0.ini what the write settles, as the window does
  bool ignore_checksums = false;  // take records with a wrong checksum, each told
  bool json = false;  // JSON Lines of the write's events on stdout, and nothing else there
};

// Reads the arguments of kakikomi-cli write or erase (args[0] is the verb's
// name, "erase" takes no file and fewer options); a
// --dir among them lands in *dir, as ParseVerbArgs tells. Gives the options,
// or the exit status to end with at once: kExitOk after the help, kExitUsage
// after the reason was told on stderr (and put in *usage_reason, when given).
std::variant<WriteOptions, int> ParseWriteOptions(const std::vector<std::string>& args,
                                                  std::string* dir,
                                                  std::string* usage_reason = nullptr);

}  // namespace kakikomi::cli
