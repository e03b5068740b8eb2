/*
 * Compares a loaded image with a chip's flash size: which noted records run past its end, and
 * whether anything inside it differs from 0xFF.
 */
#include <algorithm>

#include "images/image.h"

namespace kakikomi {

std::vector<OutsidePart> PartsOutsideFlash(const LoadResult& loaded, uint32_t flash_size) {
  std::vector<OutsidePart> parts;
  for (const RecordNote& rec : loaded.records) {
    if (rec.count <= 0) continue;
    const uint64_t end = uint64_t{rec.address} + static_cast<uint64_t>(rec.count) - 1;
    if (end < flash_size) continue;
    OutsidePart part;
    part.record = rec;
    // A 32-byte record at 0x1FFF0 ends at 0x2000F; with 0x20000 bytes of flash, first is 0x20000
    // and bytes is 16.
    part.first = std::max(rec.address, flash_size);
    part.last = static_cast<uint32_t>(end);
    part.bytes = static_cast<int64_t>(end) - part.first + 1;
    parts.push_back(part);
  }
  return parts;
}

bool FlashAllErased(const ImageState& image, uint32_t flash_size) {
  const auto end = image.ImageBuffer.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                   flash_size, image.ImageBuffer.size()));
  return std::all_of(image.ImageBuffer.begin(), end, [](uint8_t b) { return b == 0xFF; });
}

}  // namespace kakikomi
