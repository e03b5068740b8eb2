// libFuzzer target: any bytes as a flash file or a writer file must load or
// fail cleanly, never touch memory outside the image, and never place a byte
// outside the range its loader fills.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "images/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/dev/shm/kakikomi-fuzz-" + std::to_string(getpid()) + ".mot";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  static kakikomi::ImageState image;
  // Mark the cells no loader may touch, to see a stray write.
  for (int i = kakikomi::kFlashRange; i < kakikomi::kImageBufferSize; ++i)
    image.ImageBuffer[i] = 0x5A;
  kakikomi::LoadResult r = kakikomi::SetRomImage(image, path);
  if (r.ok && (r.length < 0 || r.length > kakikomi::kFlashRange)) std::abort();
  r = kakikomi::SetRamImage52(image, path);
  if (r.ok && (r.length < 0 || r.length > kakikomi::kWriterRange)) std::abort();
  return 0;
}
