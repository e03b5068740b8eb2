#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "chips/chips.h"
#include "fmt/core.h"
#include "images/image.h"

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

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *why = fmt::format("cannot open {}: {}", path, std::strerror(errno));
    return false;
  }
  bytes->clear();
  uint8_t chunk[65536];
  for (;;) {
    std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
    bytes->insert(bytes->end(), chunk, chunk + n);
    if (n < sizeof chunk) break;
  }
  // A folder opens on Linux but reads nothing, with an error.
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  std::fclose(f);
  if (failed) {
    *why = fmt::format("cannot read {}: {}", path, std::strerror(err));
    return false;
  }
  return true;
}

class Reader {
 public:
  Reader(ImageState& image, uint32_t base, LoadResult& result)
      : image_(image), base_(base), result_(result) {}

  // Reads FileBytes from its second byte on, as the line loop of the format
  // expects, and places the data records. False with result_.reason set on a
  // failure.
  bool Run() {
    const std::vector<uint8_t>& file = image_.FileBytes;
    // The last cell of FileBytes is the 0 after the file's end; L is the file's length.
    const std::size_t length = file.size() - 1;
    std::size_t p = 0;
    int line = 0;
    for (;;) {
      ++line;
      int k = 0;
      do {
        ++k;
        ++p;
        if (p > length) {
          return Fail(fmt::format("line {}: the file ends before an end record", line));
        }
        if (k >= kLineBufferSize) {
          return Fail(fmt::format("line {}: more than {} characters after its S", line,
                                  kLineBufferSize - 1));
        }
        line_buffer_[k] = file[p];
      } while (line_buffer_[k] != '\n');
      ++p;  // the S of the next line
      // When that byte ends a blank line, count it, so that line numbers in
      // messages are the file's own.
      if (p <= length && file[p] == '\n') ++line;
      // Characters of the record itself: those before the line feed, and
      // before a carriage return that ends a CR LF line.
      int content = k - 1;
      if (content >= 1 && line_buffer_[content] == '\r') --content;

      switch (line_buffer_[1]) {
        case '1':
          if (!Place(line, 2, content)) return false;
          break;
        case '2':
          if (!Place(line, 3, content)) return false;
          break;
        case '3':
          if (!Place(line, 4, content)) return false;
          break;
        case '7':
        case '8':
        case '9':
          return true;
        case 'S':
        case 's':
          // The line's own S stands where the type belongs: one character
          // too many was passed over (a blank LF line before it, or a blank
          // at its start). Passing over a data record here would write an
          // image with a hole, so that is a failure.
          if (line_buffer_[2] >= '1' && line_buffer_[2] <= '3') {
            return Fail(fmt::format(
                "line {}: a data record that does not begin its line (a blank line before "
                "it, or a character before its S)",
                line));
          }
          break;
        default:  // header S0, counts S5/S6, anything else: passed over
          break;
      }
    }
  }

 private:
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
        return Fail(fmt::format("line {}: address 0x{:X} lies outside the image", line,
                                static_cast<int64_t>(address) + i));
      }
      image_.ImageBuffer[static_cast<std::size_t>(index)] = static_cast<uint8_t>(b);
      sum += b;
    }
    int checksum = 0;
    if (!Byte(data_pos + 2 * n, line, "the checksum", &checksum)) return false;
    result_.records.push_back({line, address, n, ((~sum) & 0xFF) == checksum});
    return true;
  }

  ImageState& image_;
  uint32_t base_;
  LoadResult& result_;
  uint8_t line_buffer_[kLineBufferSize] = {};
};

LoadResult Load(ImageState& image, const std::string& path, uint32_t base, int range) {
  LoadResult result;
  std::fill(image.ImageBuffer.begin(), image.ImageBuffer.begin() + range, uint8_t{0xFF});
  std::string why;
  if (!ReadWholeFile(path, &image.FileBytes, &why)) {
    image.FileBytes.clear();
    image.FileBytes.push_back(0);
    result.reason = why;
    return result;
  }
  image.FileBytes.push_back(0);
  Reader reader(image, base, result);
  if (!reader.Run()) return result;
  result.ok = true;
  result.length = UsedLength(image, range);
  return result;
}

}  // namespace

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

LoadResult SetRomImage(ImageState& image, const std::string& path) {
  return Load(image, path, 0, kFlashRange);
}

}  // namespace kakikomi
