// Preloaded into a settings write, makes the disk look full for the files
// whose path holds KAKIKOMI_FULL_FOR: write() and fsync() fail with ENOSPC,
// as they do when the folder where the new file is staged runs out of room.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsFull(int fd) {
  const char* part = std::getenv("KAKIKOMI_FULL_FOR");
  if (part == nullptr || *part == '\0') return false;
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n < 0) return false;
  path[n] = '\0';
  return std::strstr(path, part) != nullptr;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  static WriteFn real = reinterpret_cast<WriteFn>(::dlsym(RTLD_NEXT, "write"));
  if (IsFull(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, buf, count);
}

extern "C" int fsync(int fd) {
  using FsyncFn = int (*)(int);
  static FsyncFn real = reinterpret_cast<FsyncFn>(::dlsym(RTLD_NEXT, "fsync"));
  if (IsFull(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd);
}
