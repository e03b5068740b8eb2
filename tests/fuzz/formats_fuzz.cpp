// libFuzzer target for the readers of Intel HEX, ELF and COFF: any bytes
// behind the format's mark must load or fail cleanly, never read outside
// the file or write outside the image, and every record noted must lie in
// the image. KAKIKOMI_FUZZ_READER picks the format: 0 Intel HEX, 1 ELF,
// 2 COFF.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "images/image.h"

namespace {

struct Reader {
  const char* mark;
  std::size_t mark_size;
  const char* format;
};
constexpr Reader kReaders[] = {
    {":", 1, kakikomi::kFormatIntelHex},
    {"\x7f"
     "ELF",
     4, kakikomi::kFormatElf},
    {"\x83\x01", 2, kakikomi::kFormatCoff},
};
constexpr Reader kReader = kReaders[KAKIKOMI_FUZZ_READER];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/dev/shm/kakikomi-formats-fuzz-" + std::to_string(getpid());
  static const std::string mark(kReader.mark, kReader.mark_size);
  // Intel HEX is shown by its colon and a hex digit: other inputs are
  // another format's, fuzzed by their own targets.
  const bool marked = size >= mark.size() && std::memcmp(data, mark.data(), mark.size()) == 0;
  if (KAKIKOMI_FUZZ_READER == 0) {
    const std::size_t next = marked ? mark.size() : 0;
    if (next >= size || !std::isxdigit(data[next])) return 0;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  // The fuzzer's bytes go behind the mark unless they begin with it, so a
  // seed file of the format is taken as it is.
  if (!marked) {
    std::fwrite(mark.data(), 1, mark.size(), f);
  }
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  static kakikomi::ImageState image;
  for (const bool with_base : {false, true}) {
    kakikomi::LoadRules rules;
    if (with_base) rules.binary_base = 0x100;
    const kakikomi::LoadResult r = kakikomi::LoadRomImage(image, path, rules);
    if (r.format != kReader.format) std::abort();
    if (!r.ok) continue;
    if (r.length < 0 || r.length > kakikomi::kFlashRange) std::abort();
    for (const kakikomi::RecordNote& n : r.records) {
      if (n.count < 0 || uint64_t{n.address} + static_cast<uint64_t>(n.count) >
                             static_cast<uint64_t>(kakikomi::kImageBufferSize)) {
        std::abort();
      }
    }
  }
  return 0;
}
