// An input file read by the program (a flash file, a writer file): opened
// without waiting on whatever the path names and taken only when it is a
// regular file. Paths are UTF-8 on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace kakikomi {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  // The open file handed on (a look at its first bytes, then its reader);
  // the one moved from holds none.
  InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  InputFile& operator=(InputFile&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }

  // False with why set to "cannot open P: reason", "cannot read P: reason"
  // or "P is not a regular file". A FIFO or a device at the path is refused
  // without a byte read from it.
  bool Open(const std::string& path, std::string* why);
  // Up to max bytes into data: their number, 0 at the end of the file, -1
  // on a read error with the system's words in *reason.
  int64_t Read(uint8_t* data, std::size_t max, std::string* reason);
  // The file's length in bytes, -1 with the system's words in *reason.
  int64_t Size(std::string* reason);
  // Moves the next read to offset bytes from the start; false with the
  // system's words in *reason.
  bool Seek(int64_t offset, std::string* reason);

 private:
  intptr_t handle_ = -1;
};

}  // namespace kakikomi
