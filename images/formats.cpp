#include "images/formats.h"

#include <algorithm>
#include <cstring>

#include "fmt/core.h"
#include "images/byte_source.h"
#include "images/image.h"
#include "images/input_file.h"

namespace kakikomi {

namespace {

// What a file's first bytes show it to be.
enum class Shown : uint8_t { Nothing, SRecord, IntelHex, Elf, Coff };

bool IsHexDigit(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Only marks no other content has: a raw binary, which may hold anything,
// is never taken for a text format by a stray letter alone.
Shown Look(const uint8_t* b, std::size_t n) {
  // The literal is split because \x takes every hex digit that follows it, and the E would join
  // the 7f.
  if (n >= 4 && std::memcmp(b,
                            "\x7f"
                            "ELF",
                            4) == 0) {
    return Shown::Elf;
  }
  // 0x8300 to 0x8306 are the H8 family's COFF magic numbers; the reader
  // tells which of them it takes.
  if (n >= 2 && b[0] == 0x83 && b[1] <= 0x06) return Shown::Coff;
  std::size_t i = 0;
  // A text file may open with a UTF-8 byte order mark and empty lines. Spaces are not passed over,
  // so an indented first record shows no format.
  if (n >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) i = 3;
  while (i < n && (b[i] == '\n' || b[i] == '\r')) ++i;
  if (i + 1 < n && b[i] == ':' && IsHexDigit(b[i + 1])) return Shown::IntelHex;
  if (i + 1 < n && b[i] == 'S' && b[i + 1] >= '0' && b[i + 1] <= '9') return Shown::SRecord;
  return Shown::Nothing;
}

const char* NameOf(Shown s) {
  switch (s) {
    case Shown::SRecord:
      return kFormatSRecord;
    case Shown::IntelHex:
      return kFormatIntelHex;
    case Shown::Elf:
      return kFormatElf;
    case Shown::Coff:
      return kFormatCoff;
    case Shown::Nothing:
      break;
  }
  return "";
}

constexpr const char* kFormatsTaken =
    "S-record, Intel HEX, ELF (H8/300), COFF (H8/300, H8/300H), or a raw binary with a base "
    "address";

// An empty file succeeds here with no record noted, since PlaceRun takes a count of 0.
bool ReadBinary(RandomFile& file, uint32_t base, ImageState& image, LoadResult& result) {
  return PlaceRun(file, 0, base, static_cast<uint64_t>(file.size()), 1, "the binary", image,
                  result);
}

}  // namespace

bool RandomFile::Open(const std::string& path, std::string* why) {
  InputFile file;
  if (!file.Open(path, why)) return false;
  return Adopt(path, std::move(file), why);
}

bool RandomFile::Adopt(const std::string& path, InputFile&& file, std::string* why) {
  path_ = path;
  file_ = std::move(file);
  std::string reason;
  size_ = file_.Size(&reason);
  if (size_ < 0) {
    *why = fmt::format("cannot read {}: {}", path, reason);
    return false;
  }
  return true;
}

bool RandomFile::ReadAt(uint64_t offset, uint8_t* data, std::size_t count, std::string* why) {
  std::string reason;
  if (!file_.Seek(static_cast<int64_t>(offset), &reason)) {
    *why = fmt::format("cannot read {}: {}", path_, reason);
    return false;
  }
  std::size_t got = 0;
  // One read may give fewer bytes than asked for, so reading goes on until count is reached.
  while (got < count) {
    const int64_t n = file_.Read(data + got, count - got, &reason);
    if (n < 0) {
      *why = fmt::format("cannot read {}: {}", path_, reason);
      return false;
    }
    if (n == 0) {
      *why = fmt::format("{} ends at byte {}, before the {} bytes at offset {} it held when opened",
                         path_, offset + got, count, offset);
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool PlaceRun(RandomFile& file, uint64_t offset, uint32_t address, uint64_t count, int number,
              const std::string& where, ImageState& image, LoadResult& result) {
  if (count == 0) return true;
  result.last_address = address;
  if (!file.Holds(offset, count)) {
    result.reason =
        fmt::format("{}: its {} bytes at offset {} reach past the end of the file ({} bytes)",
                    where, count, offset, file.size());
    return false;
  }
  // What lies past the image lies outside every chip's flash: noted with
  // the rest, so that it is told as left out, and not read.
  const uint64_t end = uint64_t{address} + count;
  const uint64_t placed_end = std::min<uint64_t>(end, static_cast<uint64_t>(kImageBufferSize));
  if (placed_end > address &&
      !file.ReadAt(offset, image.ImageBuffer.data() + address,
                   static_cast<std::size_t>(placed_end - address), &result.reason)) {
    return false;
  }
  ++result.record_count;
  if (result.records.size() < kRecordNoteLimit) {
    result.records.push_back({number, address, static_cast<int>(count), true});
  }
  return true;
}

LoadResult LoadRomImage(ImageState& image, const std::string& path, const LoadRules& rules) {
  LoadResult result;
  std::fill(image.ImageBuffer.begin(), image.ImageBuffer.begin() + kFlashRange, uint8_t{0xFF});
  image.FileLength = 0;
  // Opened once, as every reader opens it, so a FIFO or a device at the
  // path is refused without a wait; the first bytes tell the format and the
  // reader goes on from them, so a file replaced meanwhile is never read in
  // a format it does not have.
  InputFile file;
  if (!file.Open(path, &result.reason)) return result;
  uint8_t head[4096];
  std::size_t n = 0;
  std::string why;
  while (n < sizeof head) {
    const int64_t got = file.Read(head + n, sizeof head - n, &why);
    if (got < 0) {
      result.reason = fmt::format("cannot read {}: {}", path, why);
      return result;
    }
    if (got == 0) break;
    n += static_cast<std::size_t>(got);
  }
  const Shown shown = Look(head, n);

  if (shown == Shown::SRecord || (shown == Shown::Nothing && !rules.binary_base)) {
    ByteSource text(path, &image.FileLength, std::move(file), head, n);
    result = SetRomImageFrom(image, text, rules);
    if (shown == Shown::Nothing && !result.ok) {
      // A text file that is not quite S-records gets the S-record reader's
      // words for what is wrong; anything else hears which formats there are.
      result.format.clear();
      result.reason = fmt::format(
          "the file is in none of the formats taken ({}); read as "
          "S-records: {}",
          kFormatsTaken, result.reason);
    }
  } else if (shown == Shown::IntelHex) {
    result.format = kFormatIntelHex;
    ByteSource text(path, &image.FileLength, std::move(file), head, n);
    if (ReadIntelHex(text, image, rules, result)) result.ok = true;
  } else {
    RandomFile random;
    if (!random.Adopt(path, std::move(file), &result.reason)) return result;
    image.FileLength = random.size();
    bool ok = false;
    if (shown == Shown::Elf) {
      result.format = kFormatElf;
      ok = ReadElf(random, image, result);
    } else if (shown == Shown::Coff) {
      result.format = kFormatCoff;
      ok = ReadCoff(random, image, result);
    } else {
      result.format = kFormatBinary;
      ok = ReadBinary(random, *rules.binary_base, image, result);
    }
    result.ok = ok;
  }
  if (!result.ok) return result;
  // The S-record reader warned of its overlaps already.
  if (result.format != kFormatSRecord) WarnOfOverlaps(result);
  if (shown != Shown::Nothing && rules.binary_base) {
    result.warnings.push_back(
        fmt::format("the file is {}: placed at its own addresses, not at the base address 0x{:X}",
                    NameOf(shown), *rules.binary_base));
  }
  result.length = UsedLength(image, kFlashRange);
  return result;
}

// The formats read by lines fall through to the last return, as does an empty format.
std::string RecordPlace(const LoadResult& loaded, const RecordNote& record) {
  if (loaded.format == kFormatElf) return fmt::format("segment {}", record.line);
  if (loaded.format == kFormatCoff) return fmt::format("section {}", record.line);
  if (loaded.format == kFormatBinary) return "the file";
  return fmt::format("line {}", record.line);
}

}  // namespace kakikomi
