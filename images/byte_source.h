// Reading a text file a buffer at a time, shared by the record readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "fmt/core.h"
#include "images/image.h"
#include "images/input_file.h"

namespace kakikomi {

// The file, a buffer at a time: the reader never holds more of it than one
// line and this buffer, however long the file is.
class ByteSource {
 public:
  ByteSource(const std::string& path, int64_t* length) : path_(path), length_(length) {}
  // The file already open, its first n bytes already read into head: the
  // reading goes on behind them, and Open is not called.
  ByteSource(const std::string& path, int64_t* length, InputFile&& file, const uint8_t* head,
             std::size_t n)
      : path_(path), length_(length), file_(std::move(file)) {
    n = std::min(n, sizeof buffer_);
    std::memcpy(buffer_, head, n);
    len_ = n;
    *length_ += static_cast<int64_t>(n);
  }
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Opening never waits, so a FIFO or a device at the path cannot stop the
  // program; only a regular file is read.
  bool Open(std::string* why) { return file_.Open(path_, why); }

  // The next byte, or -1 at the end of the file or on a read error.
  int Next() {
    if (pos_ == len_ && !Fill()) return -1;
    return buffer_[pos_++];
  }
  int Peek() {
    if (pos_ == len_ && !Fill()) return -1;
    return buffer_[pos_];
  }
  // Passes over the bytes of prefix when the file goes on with all of them;
  // otherwise takes nothing.
  bool SkipPrefix(std::string_view prefix) {
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (pos_ + i == len_) {
        // Bring the rest of the buffer to its start and read behind it.
        std::memmove(buffer_, buffer_ + pos_, len_ - pos_);
        len_ -= pos_;
        pos_ = 0;
        if (!FillMore()) return false;
      }
      if (buffer_[pos_ + i] != static_cast<uint8_t>(prefix[i])) return false;
    }
    pos_ += prefix.size();
    return true;
  }
  // Set once a read failed; the end the reader saw was not the file's.
  const std::string& error() const { return error_; }

 private:
  bool Fill() {
    pos_ = len_ = 0;
    return FillMore();
  }
  // Reads behind the bytes the buffer holds.
  bool FillMore() {
    if (done_) return false;
    std::string reason;
    const int64_t n = file_.Read(buffer_ + len_, sizeof buffer_ - len_, &reason);
    if (n < 0) error_ = fmt::format("cannot read {}: {}", path_, reason);
    if (n <= 0) {
      done_ = true;
      return false;
    }
    len_ += static_cast<std::size_t>(n);
    *length_ += n;
    return true;
  }

  const std::string& path_;
  int64_t* length_;
  InputFile file_;
  uint8_t buffer_[65536];
  std::size_t pos_ = 0, len_ = 0;
  bool done_ = false;
  std::string error_;
};

// Past the end record nothing is placed, but the rest of the file is read
// a byte at a time (no line is kept) to tell records there: a second file
// joined to the first would otherwise go unwritten without a word. Blank
// lines and an end-of-file mark (0x1A) are taken quietly. line: the number
// of the line c begins. False when a read failed (file.error() says why).
bool ReadAfterEnd(ByteSource& file, int line, int c, LoadResult& result);

}  // namespace kakikomi
