#include <algorithm>
#include <numeric>

#include "fmt/core.h"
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
    part.first = std::max(rec.address, flash_size);
    // A record that runs past the last 32-bit address ends there.
    part.last = static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFF));
    part.bytes = static_cast<int64_t>(part.last) - part.first + 1;
    parts.push_back(part);
  }
  return parts;
}

void WarnOfOverlaps(LoadResult& loaded) {
  const std::vector<RecordNote>& records = loaded.records;
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // By address, and in file order at one address: a sweep then meets every
  // record after the one reaching furthest before it.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return records[a].address < records[b].address;
  });
  const auto last = [&](std::size_t i) {
    return uint64_t{records[i].address} + static_cast<uint64_t>(records[i].count) - 1;
  };
  struct Overlap {
    std::size_t later, earlier;  // in file order: the later one was placed over the other
    uint64_t from, to;
  };
  std::vector<Overlap> overlaps;
  std::optional<std::size_t> reach;  // the record ending furthest so far
  for (std::size_t i : order) {
    if (records[i].count <= 0) continue;
    if (reach && records[i].address <= last(*reach)) {
      overlaps.push_back({std::max(i, *reach), std::min(i, *reach), records[i].address,
                          std::min(last(i), last(*reach))});
    }
    if (!reach || last(i) > last(*reach)) reach = i;
  }
  // Told in file order, as the user reads the file.
  std::sort(overlaps.begin(), overlaps.end(), [](const Overlap& a, const Overlap& b) {
    return a.later != b.later ? a.later < b.later : a.from < b.from;
  });
  constexpr std::size_t kTold = 5;
  for (std::size_t k = 0; k < overlaps.size() && k < kTold; ++k) {
    const Overlap& o = overlaps[k];
    const std::string later = RecordPlace(loaded, records[o.later]);
    loaded.warnings.push_back(fmt::format(
        "{} places 0x{:06X}-0x{:06X} again, over {}; the bytes of {} are the ones written", later,
        o.from, o.to, RecordPlace(loaded, records[o.earlier]), later));
  }
  if (overlaps.size() > kTold) {
    loaded.warnings.push_back(
        fmt::format("{} more places where records overlap others", overlaps.size() - kTold));
  }
}

bool FlashAllErased(const ImageState& image, uint32_t flash_size) {
  const auto end = image.ImageBuffer.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                   flash_size, image.ImageBuffer.size()));
  return std::all_of(image.ImageBuffer.begin(), end, [](uint8_t b) { return b == 0xFF; });
}

}  // namespace kakikomi
