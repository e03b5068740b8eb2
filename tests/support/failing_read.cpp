// Preloaded into a program under test, makes reads of one file fail with EIO
// part way, as a network folder or a worn USB stick does:
//   KAKIKOMI_FAIL_READ_OF=<end of the file's path>
//   KAKIKOMI_FAIL_READ_AFTER=<bytes read before the error, default 0>
// Only read() is replaced; the file is recognised by its descriptor's path.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t);

bool IsTheFile(int fd, const char* suffix) {
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n < 0) return false;
  path[n] = '\0';
  const std::size_t len = std::strlen(suffix);
  return static_cast<std::size_t>(n) >= len && std::strcmp(path + n - len, suffix) == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  static ReadFn real = reinterpret_cast<ReadFn>(::dlsym(RTLD_NEXT, "read"));
  const char* suffix = std::getenv("KAKIKOMI_FAIL_READ_OF");
  if (suffix == nullptr || *suffix == '\0' || !IsTheFile(fd, suffix)) {
    return real(fd, buf, count);
  }
  const char* after_text = std::getenv("KAKIKOMI_FAIL_READ_AFTER");
  const off_t after = after_text != nullptr ? std::atoll(after_text) : 0;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at >= after) {
    errno = EIO;
    return -1;
  }
  const off_t room = after - at;
  return real(fd, buf, count < static_cast<size_t>(room) ? count : static_cast<size_t>(room));
}
