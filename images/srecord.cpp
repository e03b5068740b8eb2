#include <algorithm>
#include <cstring>
#include <string_view>

#include "chips/chips.h"
#include "fmt/core.h"
#include "images/byte_source.h"
#include "images/formats.h"
#include "images/image.h"
#include "images/input_file.h"

namespace kakikomi {

namespace {

// Characters of a line after its S, line feed included, that the line buffer
// holds; cell 0 takes nothing.
constexpr int kLineBufferSize = 301;

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

class Reader {
 public:
  Reader(ImageState& image, uint32_t base, const LoadRules& rules, LoadResult& result)
      : image_(image), base_(base), rules_(rules), result_(result) {}

  // Reads the file from its second byte on, as the line loop of the format
  // expects (the first is the S of the first record), and places the data
  // records. False with result_.reason set on a failure.
  bool Run(ByteSource& file) {
    // An editor's byte order mark is not part of the first record. Any other
    // byte before the first S is caught as a record that does not begin its
    // line.
    file.SkipPrefix("\xEF\xBB\xBF");
    // The character each line begins with, which must be its record's S.
    int first = file.Next();
    int line = 0;
    for (;;) {
      ++line;
      // Blank lines are passed over; the line numbers count them.
      while (first == '\n' || (first == '\r' && file.Peek() != '\n')) {
        ++line;
        first = file.Next();
      }
      int k = 0;
      do {
        ++k;
        int c = file.Next();
        if (c < 0) {
          if (!file.error().empty()) return Fail(file.error());
          // Editors that write no final line ending leave the end record
          // without one; it is as much an end as with one.
          if (k > 2 &&
              (line_buffer_[1] == '7' || line_buffer_[1] == '8' || line_buffer_[1] == '9')) {
            return first == 'S' || NotARecord(line, first);
          }
          if (k > 2 && (line_buffer_[1] == '5' || line_buffer_[1] == '6')) {
            if (first != 'S') return NotARecord(line, first);
            int content = k - 1;
            if (content >= 1 && line_buffer_[content] == '\r') --content;
            counted_at_ = CheckCount(line, line_buffer_[1] == '5' ? 2 : 3, content) ? line : 0;
            return EndsAtItsCount();
          }
          if (first < 0 && counted_at_ != 0) return EndsAtItsCount();
          return Fail(fmt::format(
              "line {}: the file ends before an end record (S7, S8 or S9); add one, for "
              "example with srec_cat FILE -o FIXED.mot -address-length=3 "
              "-execution-start-address=0",
              line));
        }
        if (k >= kLineBufferSize) {
          return Fail(fmt::format("line {}: more than {} characters after its S", line,
                                  kLineBufferSize - 1));
        }
        // A CR that no LF follows ends its line, as in old Mac files; in
        // front of an LF it stays in the line, as the reader always took it.
        if (c == '\r' && file.Peek() != '\n') c = '\n';
        line_buffer_[k] = static_cast<uint8_t>(c);
      } while (line_buffer_[k] != '\n');
      // Characters of the record itself: those before the line feed, and
      // before a carriage return that ends a CR LF line.
      int content = k - 1;
      if (content >= 1 && line_buffer_[content] == '\r') --content;
      const int begins = first;
      // The S of the next line.
      first = file.Next();
      // A blank line of a CR LF file begins with its CR and holds nothing
      // else; it is passed over. Shifted records are told as such below.
      const bool blank = begins == '\r' && content == 0;
      if (begins != 'S' && !blank && !Shifted(content) && !NotARecord(line, begins)) {
        return false;
      }

      switch (line_buffer_[1]) {
        case '1':
          if (!Place(line, 2, content)) return false;
          counted_at_ = 0;
          break;
        case '2':
          if (!Place(line, 3, content)) return false;
          counted_at_ = 0;
          break;
        case '3':
          if (!Place(line, 4, content)) return false;
          counted_at_ = 0;
          break;
        case '7':
        case '8':
        case '9':
          if (!ReadAfterEnd(file, line + 1, first, result_)) {
            return Fail(file.error());
          }
          return true;
        case 'S':
        case 's':
          // The line's own S stands where the type belongs: one character
          // too many was passed over (a blank at its start). Passing over a
          // data record here would write an image with a hole, so that is a
          // failure.
          if (line_buffer_[2] >= '1' && line_buffer_[2] <= '3') {
            return Fail(fmt::format(
                "line {}: a data record that does not begin its line (a character before "
                "its S)",
                line));
          }
          break;
        case '5':
        case '6':
          counted_at_ = CheckCount(line, line_buffer_[1] == '5' ? 2 : 3, content) ? line : 0;
          break;
        case '0':
        case '4':  // the header and the unused type: passed over
          break;
        default:
          // Bytes before the S (NULs, blanks, a stray character) would let
          // the reader pass the record over; a line holding a data record
          // behind them fails as a shifted record does.
          if (HoldsDataRecord(content)) {
            return Fail(fmt::format(
                "line {}: a data record that does not begin its line (a character before "
                "its S)",
                line));
          }
          break;
      }
    }
  }

 private:
  // A line whose first character is not S is no record, whatever follows:
  // an X1 line read as an S1 would write its bytes into the flash.
  bool NotARecord(int line, int begins) {
    return Fail(fmt::format(
        "line {}: the line begins with '{}', not with the S of a record", line,
        begins < 0 ? std::string("end of file") : Printable(static_cast<uint8_t>(begins))));
  }

  // The line holds a data record behind the character passed over, or one
  // character too far on: the shifted record's own failure tells it.
  bool Shifted(int content) const {
    const uint8_t t = line_buffer_[1];
    if ((t == 'S' || t == 's') && line_buffer_[2] >= '1' && line_buffer_[2] <= '3') return true;
    return t != '0' && !(t >= '1' && t <= '9') && HoldsDataRecord(content);
  }

  // A file whose last record is a count that holds (srec_cat writes no end
  // record unless given a start address) has all its data records: taken,
  // with a warning, since it still lacks what ends every other file.
  bool EndsAtItsCount() {
    result_.warnings.push_back(fmt::format(
        "line {}: the file ends with the count of its {} data records and no end record (S7, S8 "
        "or S9); taken as complete, since the count holds",
        counted_at_, result_.record_count));
    return true;
  }

  // An S5 (S6) record counts the data records before it in its 2-byte
  // (3-byte) address field; a count that disagrees says records were lost
  // or added. True when it holds.
  bool CheckCount(int line, int address_bytes, int content) {
    uint32_t told = 0;
    bool readable = content >= 2 + 2 * address_bytes + 2;
    for (int i = 0; readable && i < address_bytes; ++i) {
      const int hi = HexValue(line_buffer_[4 + 2 * i]);
      const int lo = HexValue(line_buffer_[5 + 2 * i]);
      readable = hi >= 0 && lo >= 0;
      told = (told << 8) | static_cast<uint32_t>(hi * 16 + lo);
    }
    if (!readable) {
      result_.warnings.push_back(fmt::format("line {}: the S{} record's count cannot be read", line,
                                             line_buffer_[1] - '0'));
      return false;
    }
    if (told != result_.record_count) {
      result_.warnings.push_back(
          fmt::format("line {}: the S{} record counts {} data records, the file holds {} before it",
                      line, line_buffer_[1] - '0', told, result_.record_count));
      return false;
    }
    return true;
  }

  bool HoldsDataRecord(int content) const {
    for (int i = 1; i + 1 <= content; ++i) {
      const uint8_t c = line_buffer_[i];
      const uint8_t t = line_buffer_[i + 1];
      if ((c == 'S' || c == 's') && t >= '1' && t <= '3') return true;
    }
    return false;
  }

  bool Fail(std::string why) {
    result_.ok = false;
    result_.reason = std::move(why);
    return false;
  }

  // The value of the two hex digits at positions pos and pos + 1.
  bool Byte(int pos, int line, const char* field, int* value) {
    int hi = HexValue(line_buffer_[pos]);
    int lo = HexValue(line_buffer_[pos + 1]);
    if (hi < 0 || lo < 0) {
      Fail(fmt::format("line {}: {} holds '{}{}', not two hex digits", line, field,
                       Printable(line_buffer_[pos]), Printable(line_buffer_[pos + 1])));
      return false;
    }
    *value = hi * 16 + lo;
    return true;
  }

  static std::string Printable(uint8_t c) {
    if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
    return fmt::format("\\x{:02X}", c);
  }

  // A data record whose address has address_bytes bytes; content is the
  // number of the line's characters after the S, line end left out.
  bool Place(int line, int address_bytes, int content) {
    if (content < 3) {
      return Fail(fmt::format("line {}: the record has no byte count", line));
    }
    int count = 0;
    if (!Byte(2, line, "the byte count", &count)) return false;
    // Reading behind the line would take characters of an earlier, longer
    // line from the buffer and place them as data.
    if (3 + 2 * count > content) {
      return Fail(
          fmt::format("line {}: the byte count {} asks for {} characters, the line holds {}", line,
                      count, 2 * count, content - 3));
    }
    if (count < address_bytes + 1) {
      return Fail(
          fmt::format("line {}: the byte count {} leaves no room for a {}-byte address "
                      "and the checksum",
                      line, count, address_bytes));
    }
    const int n = count - (address_bytes + 1);
    uint32_t address = 0;
    int sum = count;
    for (int i = 0; i < address_bytes; ++i) {
      int b = 0;
      if (!Byte(4 + 2 * i, line, "the address", &b)) return false;
      address = (address << 8) | static_cast<uint32_t>(b);
      sum += b;
    }
    result_.last_address = address;
    const int data_pos = 4 + 2 * address_bytes;
    for (int i = 0; i < n; ++i) {
      int b = 0;
      if (!Byte(data_pos + 2 * i, line, "a data byte", &b)) return false;
      const int64_t index = static_cast<int64_t>(address) + i - static_cast<int64_t>(base_);
      if (index < 0 || index >= kImageBufferSize) {
        // A flash file's bytes past the image lie outside every chip's
        // flash, as those just past the flash do: noted, never written,
        // and told with the chip's flash end before the write. A writer
        // program must fit its RAM whole.
        if (base_ == 0 && index >= 0) {
          sum += b;
          continue;
        }
        return Fail(fmt::format("line {}: address 0x{:X} lies outside the image", line,
                                static_cast<int64_t>(address) + i));
      }
      image_.ImageBuffer[static_cast<std::size_t>(index)] = static_cast<uint8_t>(b);
      sum += b;
    }
    int checksum = 0;
    if (!Byte(data_pos + 2 * n, line, "the checksum", &checksum)) return false;
    const int due = (~sum) & 0xFF;
    // A damaged record would be written as data; only a caller that takes
    // them knowingly gets it placed, with its note.
    if (due != checksum && !rules_.ignore_checksums) {
      return Fail(
          fmt::format("line {}: the record's checksum is 0x{:02X}, its bytes call for 0x{:02X}",
                      line, checksum, due));
    }
    ++result_.record_count;
    if (result_.records.size() < kRecordNoteLimit) {
      result_.records.push_back({line, address, n, due == checksum});
    }
    return true;
  }

  ImageState& image_;
  uint32_t base_;
  const LoadRules& rules_;
  LoadResult& result_;
  uint8_t line_buffer_[kLineBufferSize] = {};
  // The line of the last record read when it is a count that holds; 0 once
  // a data record follows it, or when it does not hold.
  int counted_at_ = 0;
};

// Reads the open file into the image, whose range is filled with 0xFF
// already.
LoadResult LoadOpen(ImageState& image, ByteSource& file, uint32_t base, int range,
                    const LoadRules& rules) {
  LoadResult result;
  result.format = kFormatSRecord;
  Reader reader(image, base, rules, result);
  if (!reader.Run(file)) return result;
  result.ok = true;
  result.length = UsedLength(image, range);
  if (base == 0) WarnOfOverlaps(result);
  return result;
}

LoadResult Load(ImageState& image, const std::string& path, uint32_t base, int range,
                const LoadRules& rules = {}) {
  std::fill(image.ImageBuffer.begin(), image.ImageBuffer.begin() + range, uint8_t{0xFF});
  image.FileLength = 0;
  ByteSource file(path, &image.FileLength);
  LoadResult result;
  if (!file.Open(&result.reason)) return result;
  return LoadOpen(image, file, base, range, rules);
}

}  // namespace

bool ReadAfterEnd(ByteSource& file, int line, int c, LoadResult& result) {
  bool holds = false;
  int64_t records = 0;
  int first_line = 0;
  for (; c >= 0; c = file.Next()) {
    if (c == '\n' || (c == '\r' && file.Peek() != '\n')) {
      if (holds && records++ == 0) first_line = line;
      holds = false;
      ++line;
    } else if (c != '\r' && c != 0x1A && c != ' ' && c != '\t') {
      holds = true;
    }
  }
  if (holds && records++ == 0) first_line = line;
  if (!file.error().empty()) return false;
  if (records > 0) {
    result.warnings.push_back(
        fmt::format("line {}: {} {} after the end record (two files joined?); not written",
                    first_line, records, records == 1 ? "line" : "lines"));
  }
  return true;
}

int32_t UsedLength(const ImageState& image, int range) {
  // The highest cell that is not erased decides; scanning down from the top
  // finds it without touching the cells below.
  for (int i = range - 1; i >= 0; --i) {
    if (image.ImageBuffer[static_cast<std::size_t>(i)] != 0xFF) return i + 1;
  }
  return 0;
}

LoadResult SetRamImageAt(ImageState& image, const std::string& path, uint32_t base) {
  return Load(image, path, base, kWriterRange);
}

LoadResult SetRamImage(ImageState& image, const std::string& path) {
  return SetRamImageAt(image, path, RowOf(Chip::H8_3048F).writer_base);
}

LoadResult SetRamImage52(ImageState& image, const std::string& path) {
  return SetRamImageAt(image, path, RowOf(Chip::H8_3052F).writer_base);
}

LoadResult SetRamImage67(ImageState& image, const std::string& path) {
  return SetRamImageAt(image, path, RowOf(Chip::H8_3067F).writer_base);
}

std::string FormatHint(const std::string& path) {
  // The file was refused already; a FIFO or a device in its place must not
  // hold the program up a second time, so it is opened as the loader opens
  // it and only a regular file is looked at.
  InputFile file;
  std::string why;
  if (!file.Open(path, &why)) return {};
  uint8_t bytes[4] = {};
  int64_t n = 0;
  while (n < 4) {
    const int64_t got = file.Read(bytes + n, sizeof bytes - static_cast<std::size_t>(n), &why);
    if (got <= 0) break;
    n += got;
  }
  const char head[4] = {static_cast<char>(bytes[0]), static_cast<char>(bytes[1]),
                        static_cast<char>(bytes[2]), static_cast<char>(bytes[3])};
  const char* convert = ": convert it with objcopy -O srec";
  if (n >= 4 && std::string_view(head, 4) ==
                    "\x7f"
                    "ELF") {
    return std::string("this looks like ELF") + convert;
  }
  if (n >= 1 && head[0] == ':') return std::string("this looks like Intel HEX") + convert;
  return {};
}

LoadResult SetRomImage(ImageState& image, const std::string& path, const LoadRules& rules) {
  return Load(image, path, 0, kFlashRange, rules);
}

LoadResult SetRomImageFrom(ImageState& image, ByteSource& file, const LoadRules& rules) {
  return LoadOpen(image, file, 0, kFlashRange, rules);
}

}  // namespace kakikomi
