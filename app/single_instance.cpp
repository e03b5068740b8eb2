#include "app/single_instance.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace kakikomi::app {

namespace {
uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}
}  // namespace

SingleInstance::SingleInstance(const std::string& program_folder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string base = runtime && *runtime == '/' ? runtime : "/tmp";
  path_ = fmt::format("{}/kakikomi-{}-{:016x}.lock", base, static_cast<unsigned>(::getuid()),
                      Fnv1a(program_folder));
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A lock file that cannot be made must not keep the user from working.
  if (fd_ < 0) {
    held_ = true;
    return;
  }
  held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kakikomi::app
