// COFF of the H8/300 and H8/300H as h8300-hms-ld links it (big-endian):
// the bytes of each section with contents, placed at its physical address,
// which is the load address (a .data section linked to RAM has its copy in
// the flash there). Sections that are not loaded (.bss, NOLOAD, comments,
// dummy and overlay sections) are passed over.
#include "fmt/core.h"
#include "images/formats.h"

namespace kakikomi {

namespace {

constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr uint16_t kMagicH8300 = 0x8300;
constexpr uint16_t kMagicH8300H = 0x8301;
constexpr uint16_t kMagicH8300HNormal = 0x8303;
constexpr uint16_t kExecutable = 0x0002;  // F_EXEC: linked, no unresolved references
// s_flags of sections that are not loaded: DSECT, NOLOAD, PAD, COPY, INFO,
// OVER, LIB.
constexpr uint32_t kNotLoaded = 0x0001 | 0x0002 | 0x0008 | 0x0010 | 0x0200 | 0x0400 | 0x0800;
constexpr uint32_t kBss = 0x0080;

bool Fail(LoadResult& result, std::string why) {
  result.reason = std::move(why);
  return false;
}

}  // namespace

bool ReadCoff(RandomFile& file, ImageState& image, LoadResult& result) {
  uint8_t h[kFileHeaderSize];
  if (!file.Holds(0, kFileHeaderSize)) {
    return Fail(result,
                fmt::format("the COFF header is cut short: the file holds {} of its {} bytes",
                            file.size(), kFileHeaderSize));
  }
  if (!file.ReadAt(0, h, kFileHeaderSize, &result.reason)) return false;
  const uint16_t magic = Be16(h);
  if (magic != kMagicH8300 && magic != kMagicH8300H && magic != kMagicH8300HNormal) {
    return Fail(result, fmt::format("COFF magic 0x{:04X} is of another H8 (the H8S or H8SX); "
                                    "0x8300 (H8/300) and 0x8301 (H8/300H) are taken",
                                    magic));
  }
  const uint16_t nscns = Be16(h + 2);
  const uint16_t opthdr = Be16(h + 16);
  const uint16_t flags = Be16(h + 18);
  if ((flags & kExecutable) == 0) {
    return Fail(result, "a COFF object file, not a linked program: link it first");
  }
  const uint64_t table = kFileHeaderSize + uint64_t{opthdr};
  if (!file.Holds(table, uint64_t{nscns} * kSectionHeaderSize)) {
    return Fail(result,
                fmt::format("the {} section headers at offset {} reach past the end of the file "
                            "({} bytes)",
                            nscns, table, file.size()));
  }
  int loadable = 0;
  for (int i = 0; i < nscns; ++i) {
    uint8_t s[kSectionHeaderSize];
    if (!file.ReadAt(table + kSectionHeaderSize * static_cast<uint64_t>(i), s, kSectionHeaderSize,
                     &result.reason)) {
      return false;
    }
    const uint32_t paddr = Be32(s + 8);
    const uint32_t size = Be32(s + 16);
    const uint32_t scnptr = Be32(s + 20);
    const uint32_t sflags = Be32(s + 36);
    if (sflags & kNotLoaded) continue;
    ++loadable;
    // .bss and sections without contents (offset 0) take memory, not flash.
    if ((sflags & kBss) || scnptr == 0) continue;
    const int number = i + 1;
    if (!PlaceRun(file, scnptr, paddr, size, number, fmt::format("section {}", number), image,
                  result)) {
      return false;
    }
  }
  if (loadable == 0) {
    return Fail(result, fmt::format("no loaded section among the COFF file's {} sections", nscns));
  }
  return true;
}

}  // namespace kakikomi
