// ELF32, big-endian, for the H8/300 family (EM_H8_300): the bytes each
// loadable segment holds in the file, placed at its load (physical)
// address. A segment's memory beyond its file bytes (.bss) is zeroed by
// the program's start-up, not written.
#include "fmt/core.h"
#include "images/formats.h"

namespace kakikomi {

namespace {

constexpr std::size_t kHeaderSize = 52;
constexpr std::size_t kProgramHeaderSize = 32;
constexpr uint16_t kTypeRelocatable = 1;
constexpr uint16_t kTypeExecutable = 2;
constexpr uint16_t kMachineH8 = 46;
constexpr uint32_t kLoad = 1;
constexpr uint16_t kExtendedCount = 0xFFFF;

bool Fail(LoadResult& result, std::string why) {
  result.reason = std::move(why);
  return false;
}

}  // namespace

// The header checks all come before the first segment is placed, so a file refused there leaves
// the image as it was. A failure inside the loop leaves the segments already placed in the image,
// and the false return is what tells the caller not to use them.
bool ReadElf(RandomFile& file, ImageState& image, LoadResult& result) {
  uint8_t h[kHeaderSize];
  if (!file.Holds(0, kHeaderSize)) {
    return Fail(result,
                fmt::format("the ELF header is cut short: the file holds {} of its {} bytes",
                            file.size(), kHeaderSize));
  }
  if (!file.ReadAt(0, h, kHeaderSize, &result.reason)) return false;
  // Class and byte order are single bytes, readable in any ELF. They are settled first because the
  // offsets below hold only for the 32-bit layout, and Be16 and Be32 only for big-endian fields.
  if (h[4] != 1) {
    return Fail(result, fmt::format("ELF class {}: only 32-bit ELF (class 1) is taken", h[4]));
  }
  if (h[5] != 2) {
    return Fail(result, fmt::format("ELF data encoding {}: the H8's ELF is big-endian (2)", h[5]));
  }
  const uint16_t type = Be16(h + 16);
  const uint16_t machine = Be16(h + 18);
  if (machine != kMachineH8) {
    return Fail(result,
                fmt::format("ELF for machine {}, not the H8/300 family ({})", machine, kMachineH8));
  }
  if (type == kTypeRelocatable) {
    return Fail(result, "an ELF object file, not a linked program: no loadable segment");
  }
  if (type != kTypeExecutable) {
    return Fail(result, fmt::format("ELF type {}: not an executable program (type 2)", type));
  }
  const uint32_t phoff = Be32(h + 28);
  const uint16_t phentsize = Be16(h + 42);
  const uint16_t phnum = Be16(h + 44);
  if (phnum == 0) return Fail(result, "no loadable segment: the ELF file has no program headers");
  if (phnum == kExtendedCount) {
    return Fail(result, "the program header count is kept elsewhere (0xFFFF): not taken");
  }
  // A larger entry is accepted: the loop steps by phentsize and reads the first 32 bytes of each.
  // With entries of 40 bytes at offset 52, the third is read at 52 + 40 * 2 = 132.
  if (phentsize < kProgramHeaderSize) {
    return Fail(result, fmt::format("program headers of {} bytes; ELF32's have {}", phentsize,
                                    kProgramHeaderSize));
  }
  // Widened before multiplying: two uint16_t values would multiply as int, and 65534 * 65535
  // overflows it.
  if (!file.Holds(phoff, uint64_t{phnum} * phentsize)) {
    return Fail(result,
                fmt::format("the {} program headers at offset {} reach past the end of the file "
                            "({} bytes)",
                            phnum, phoff, file.size()));
  }
  int loadable = 0;
  for (int i = 0; i < phnum; ++i) {
    uint8_t p[kProgramHeaderSize];
    if (!file.ReadAt(uint64_t{phoff} + uint64_t{phentsize} * static_cast<uint64_t>(i), p,
                     kProgramHeaderSize, &result.reason)) {
      return false;
    }
    if (Be32(p) != kLoad) continue;
    // Counted before its size is looked at, so a program whose only loadable segment holds no file
    // bytes still succeeds, with nothing placed.
    ++loadable;
    const uint32_t offset = Be32(p + 4);
    const uint32_t paddr = Be32(p + 12);
    const uint32_t filesz = Be32(p + 16);
    const uint32_t memsz = Be32(p + 20);
    // Numbered by its place among all program headers, skipped ones included, to match the number
    // PlaceRun notes and RecordPlace prints.
    const std::string where = fmt::format("segment {}", i + 1);
    if (filesz > memsz) {
      return Fail(result, fmt::format("{}: {} bytes in the file, more than its {} in memory", where,
                                      filesz, memsz));
    }
    if (!PlaceRun(file, offset, paddr, filesz, i + 1, where, image, result)) return false;
  }
  if (loadable == 0) {
    return Fail(result,
                fmt::format("no loadable segment among the ELF file's {} program headers", phnum));
  }
  return true;
}

}  // namespace kakikomi
