// The readers of the flash file's formats other than S-records, and the
// random access the binary formats need. Each reader places into an image
// whose flash range the caller has filled with 0xFF, and sets the result's
// notes, last_address and, on a failure, its reason.
#pragma once

#include <cstdint>
#include <string>

#include "images/image.h"
#include "images/input_file.h"

namespace kakikomi {

// A regular file read at any offset. Every read is checked against the
// length the file had when it was opened, so an offset or a size taken from
// the file itself can never read, or make room for, more than the file.
class RandomFile {
 public:
  // False with why set, as InputFile::Open, or when its length cannot be had.
  bool Open(const std::string& path, std::string* why);
  // The same for a file opened already.
  bool Adopt(const std::string& path, InputFile&& file, std::string* why);
  int64_t size() const { return size_; }
  // Whether bytes [offset, offset + count) lie inside the file.
  bool Holds(uint64_t offset, uint64_t count) const {
    return offset <= static_cast<uint64_t>(size_) && count <= static_cast<uint64_t>(size_) - offset;
  }
  // Reads count bytes at offset into data; false with why set when they are
  // not all there (the file shrank since it was opened) or cannot be read.
  bool ReadAt(uint64_t offset, uint8_t* data, std::size_t count, std::string* why);

 private:
  std::string path_;
  InputFile file_;
  int64_t size_ = 0;
};

inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Places count bytes of the file at offset into the image at address, as
// the run of place `where` ("segment 2"): a run reaching past the image
// fails, naming its first address outside, rather than land at a wrapped
// cell. Notes the run as a record numbered number.
bool PlaceRun(RandomFile& file, uint64_t offset, uint32_t address, uint64_t count, int number,
              const std::string& where, ImageState& image, LoadResult& result);

class ByteSource;
bool ReadIntelHex(ByteSource& file, ImageState& image, const LoadRules& rules, LoadResult& result);
// SetRomImage's reading, from a file already open (its first bytes read).
LoadResult SetRomImageFrom(ImageState& image, ByteSource& file, const LoadRules& rules);
bool ReadElf(RandomFile& file, ImageState& image, LoadResult& result);
bool ReadCoff(RandomFile& file, ImageState& image, LoadResult& result);

}  // namespace kakikomi
