/*
 * Opens, reads, measures and positions a file through a POSIX descriptor. Open stores the
 * descriptor that the other calls then work on, and the destructor closes it. System errors reach
 * the caller as strerror text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "images/input_file.h"

namespace kakikomi {

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool InputFile::Open(const std::string& path, std::string* why) {
  // Opening never waits, so a FIFO or a device at the path cannot stop the
  // program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // Stored before the checks below, so that the destructor also closes a descriptor whose file is
  // refused as not regular.
  handle_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *why = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = path + " is not a regular file";
    return false;
  }
  return true;
}

int64_t InputFile::Read(uint8_t* data, std::size_t max, std::string* reason) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), data, max);
    // A signal that interrupts the read before any byte came is no error; the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *reason = std::strerror(errno);
    return n;
  }
}

int64_t InputFile::Size(std::string* reason) {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  return st.st_size;
}

bool InputFile::Seek(int64_t offset, std::string* reason) {
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace kakikomi
