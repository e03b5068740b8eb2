// Intel HEX: ":LLAAAATT<data>CC" records, one a line. Data records (00) are
// placed at the address their extended segment (02) or extended linear (04)
// record sets; the start records (03, 05) are taken and not used; the end
// record (01) ends the reading.
#include <string>

#include "fmt/core.h"
#include "images/byte_source.h"
#include "images/formats.h"
#include "images/image.h"

namespace kakikomi {

namespace {

// The longest record: the colon, 5 + 255 bytes as hex digits. Blanks after
// the checksum are taken; a line longer than this with them is not.
constexpr int kLineLimit = 1 + 2 * (5 + 255) + 64;

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Printable(int c) {
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  return fmt::format("\\x{:02X}", c);
}

class HexReader {
 public:
  HexReader(ImageState& image, const LoadRules& rules, LoadResult& result)
      : image_(image), rules_(rules), result_(result) {}

  bool Run(ByteSource& file) {
    file.SkipPrefix("\xEF\xBB\xBF");
    for (int line = 1;; ++line) {
      int c = 0;
      std::size_t n = 0;
      // A line ends at LF, CR LF or a lone CR.
      for (;;) {
        c = file.Next();
        if (c < 0 || c == '\n') break;
        if (c == '\r') {
          if (file.Peek() == '\n') file.Next();
          break;
        }
        if (n == kLineLimit) {
          return Fail(fmt::format("line {}: more than {} characters", line, kLineLimit));
        }
        line_[n++] = static_cast<char>(c);
      }
      if (c < 0 && !file.error().empty()) return Fail(file.error());
      while (n > 0 && (line_[n - 1] == ' ' || line_[n - 1] == '\t')) --n;
      if (n == 0) {
        if (c < 0) return Fail(fmt::format("line {}: the file ends before an end record", line));
        continue;  // a blank line
      }
      bool end = false;
      if (!Record(line, n, &end)) return false;
      if (end) {
        if (!ReadAfterEnd(file, line + 1, c < 0 ? -1 : file.Next(), result_)) {
          return Fail(file.error());
        }
        return true;
      }
      if (c < 0) {
        return Fail(fmt::format("line {}: the file ends before an end record", line));
      }
    }
  }

 private:
  bool Fail(std::string why) {
    result_.reason = std::move(why);
    return false;
  }

  // One record of n characters; *end set by the end record.
  bool Record(int line, std::size_t n, bool* end) {
    if (line_[0] != ':') {
      return Fail(fmt::format("line {}: the line begins with '{}', not with the colon of a record",
                              line, Printable(static_cast<uint8_t>(line_[0]))));
    }
    const std::size_t digits = n - 1;
    if (digits % 2 != 0 || digits < 10) {
      return Fail(fmt::format(
          "line {}: {} hex digits after the colon; a record has an even number, 10 at least", line,
          digits));
    }
    const std::size_t count_bytes = digits / 2;
    for (std::size_t i = 0; i < count_bytes; ++i) {
      const int hi = HexValue(static_cast<uint8_t>(line_[1 + 2 * i]));
      const int lo = HexValue(static_cast<uint8_t>(line_[2 + 2 * i]));
      if (hi < 0 || lo < 0) {
        return Fail(fmt::format("line {}: '{}{}' at column {} is not two hex digits", line,
                                Printable(static_cast<uint8_t>(line_[1 + 2 * i])),
                                Printable(static_cast<uint8_t>(line_[2 + 2 * i])), 2 + 2 * i));
      }
      bytes_[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    const int count = bytes_[0];
    if (count_bytes != static_cast<std::size_t>(count) + 5) {
      return Fail(
          fmt::format("line {}: the byte count {} calls for {} bytes after the colon, the "
                      "line holds {}",
                      line, count, count + 5, count_bytes));
    }
    const uint32_t offset = static_cast<uint32_t>(bytes_[1] << 8 | bytes_[2]);
    const int type = bytes_[3];
    int sum = 0;
    for (int i = 0; i < count + 4; ++i) sum += bytes_[i];
    const int due = (0x100 - (sum & 0xFF)) & 0xFF;
    const int checksum = bytes_[count + 4];
    const bool checksum_ok = due == checksum;
    // A damaged record would be written as data, or move every record after
    // it; only a caller that takes them knowingly gets it, with its note.
    if (!checksum_ok && !rules_.ignore_checksums) {
      if (type == 0) result_.last_address = Address(offset);
      return Fail(
          fmt::format("line {}: the record's checksum is 0x{:02X}, its bytes call for 0x{:02X}",
                      line, checksum, due));
    }
    const uint8_t* data = bytes_ + 4;
    switch (type) {
      case 0x00:
        return Place(line, offset, data, count, checksum_ok);
      case 0x01:
        *end = true;
        return true;
      case 0x02:
      case 0x04: {
        if (count != 2) {
          return Fail(
              fmt::format("line {}: an extended address record (type {:02X}) holds {} "
                          "bytes, not 2",
                          line, type, count));
        }
        const uint32_t value = static_cast<uint32_t>(data[0] << 8 | data[1]);
        segmented_ = type == 0x02;
        base_ = segmented_ ? value << 4 : value << 16;
        if (!checksum_ok) {
          result_.warnings.push_back(fmt::format(
              "line {}: the extended address record's checksum is wrong; its address taken", line));
        }
        return true;
      }
      case 0x03:
      case 0x05:
        // Where the program starts: the boot mode starts at the reset vector.
        if (count != 4) {
          return Fail(
              fmt::format("line {}: a start address record (type {:02X}) holds {} bytes, "
                          "not 4",
                          line, type, count));
        }
        return true;
      default:
        return Fail(fmt::format("line {}: record type {:02X} is no Intel HEX record", line, type));
    }
  }

  // The address of the data byte at offset: within its 64 KB segment for a
  // segment base, as the format counts it; a linear base is added whole.
  uint32_t Address(uint32_t offset) const {
    return segmented_ ? base_ + (offset & 0xFFFF) : base_ + offset;
  }

  bool Place(int line, uint32_t offset, const uint8_t* data, int count, bool checksum_ok) {
    const uint32_t first = Address(offset);
    result_.last_address = first;
    uint32_t run_start = first;
    int run = 0;
    for (int i = 0; i < count; ++i) {
      const uint64_t address =
          segmented_ ? uint64_t{base_} + ((offset + i) & 0xFFFF) : uint64_t{base_} + offset + i;
      // Bytes wrapping to the start of their segment are a run of their own.
      if (run > 0 && address != uint64_t{run_start} + run) {
        Note(line, run_start, run, checksum_ok);
        run_start = static_cast<uint32_t>(address);
        run = 0;
      }
      // Bytes past the image lie outside every chip's flash: noted like
      // the rest, so that they are told as left out, and never placed.
      if (address < static_cast<uint64_t>(kImageBufferSize)) {
        image_.ImageBuffer[static_cast<std::size_t>(address)] = data[i];
      }
      ++run;
    }
    Note(line, run_start, run, checksum_ok);
    return true;
  }

  void Note(int line, uint32_t address, int count, bool checksum_ok) {
    ++result_.record_count;
    if (result_.records.size() < kRecordNoteLimit) {
      result_.records.push_back({line, address, count, checksum_ok});
    }
  }

  ImageState& image_;
  const LoadRules& rules_;
  LoadResult& result_;
  uint32_t base_ = 0;
  bool segmented_ = false;
  char line_[kLineLimit + 1] = {};
  uint8_t bytes_[kLineLimit / 2 + 1] = {};
};

}  // namespace

bool ReadIntelHex(ByteSource& file, ImageState& image, const LoadRules& rules, LoadResult& result) {
  HexReader reader(image, rules, result);
  return reader.Run(file);
}

}  // namespace kakikomi
