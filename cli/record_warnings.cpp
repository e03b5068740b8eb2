/*
 * Turns the notes on a loaded file's records into warning lines and JSON events, with a cap on how
 * many of a kind are told. The lines go through a WarningList, which prints up to the cap and
 * tells the surplus when it is destroyed, so its scope decides where that count appears. The
 * events apply the same cap themselves and end with PrintWarningsNotTold.
 */
#include "cli/record_warnings.h"

#include <fmt/core.h>

#include <algorithm>

#include "cli/json_lines.h"

namespace kakikomi::cli {

// Thirteen warnings end with "3 more records"; ten or fewer add nothing here.
WarningList::~WarningList() {
  if (count_ > kWarningsTold) {
    std::fprintf(out_, "warning: %lld more records %s\n",
                 static_cast<long long>(count_ - kWarningsTold), what_more_.c_str());
  }
}

// Counts before it compares, so the tenth text is printed and the eleventh is merely counted.
void WarningList::Add(const std::string& text) {
  if (++count_ <= kWarningsTold) std::fprintf(out_, "warning: %s\n", text.c_str());
}

// RecordPlace takes a LoadResult, so one with nothing but its format set is made for it.
std::string PlaceOf(std::string_view format, const RecordNote& record) {
  LoadResult of_format;
  of_format.format = std::string(format);
  return RecordPlace(of_format, record);
}

// A place that starts with "line " is left out, as the event's line field already gives that
// number.
void AddPlace(JsonObject& event, std::string_view format, const RecordNote& record) {
  const std::string place = PlaceOf(format, record);
  if (place.rfind("line ", 0) != 0) event.Add("place", place);
}

std::string OutsideFlashText(const ChipRow& chip, const OutsidePart& part) {
  return fmt::format(
      "record at 0x{:06X} ({} bytes) reaches beyond the {} KB flash of the {}: "
      "0x{:06X}-0x{:06X} ({} bytes) is not written",
      part.record.address, part.record.count, chip.flash_size / 1024, chip.name, part.first,
      part.last, part.bytes);
}

// Adds up the bytes of every part, also of those past the cap, so the closing total covers the
// whole file.
void WarnOfOutsideFlash(std::FILE* out, const ChipRow& chip, std::span<const OutsidePart> parts,
                        bool json, std::string_view format) {
  if (parts.empty()) return;
  int64_t bytes = 0;
  for (const OutsidePart& part : parts) bytes += part.bytes;
  {
    // The block around the list ends its life before the total is printed; without it the "more
    // records" line would come after the total.
    WarningList list(out, "beyond the flash");
    for (const OutsidePart& part : parts)
      list.Add(fmt::format("{}: {}", PlaceOf(format, part.record), OutsideFlashText(chip, part)));
  }
  std::fprintf(out,
               "warning: %lld bytes in all lie past the end of the %u KB flash of the %s; they are "
               "not written\n",
               static_cast<long long>(bytes), static_cast<unsigned>(chip.flash_size / 1024),
               std::string(chip.name).c_str());
  if (json) PrintOutsideFlashEvents(chip, parts, format);
}

// For 25 warnings the event says 15 not told; for 10 there is no event.
void PrintWarningsNotTold(std::string_view kind, int64_t count) {
  if (count <= kWarningsTold) return;
  JsonObject("warning")
      .Add("kind", kind)
      .Add("not_told", count - kWarningsTold)
      .Add("message", fmt::format("{} more warnings of this kind", count - kWarningsTold))
      .Print();
}

void PrintOutsideFlashEvents(const ChipRow& chip, std::span<const OutsidePart> parts,
                             std::string_view format) {
  // span::first must not be asked for more than the span holds, hence the smaller of the size and
  // the cap.
  for (const OutsidePart& part : parts.first(std::min<std::size_t>(parts.size(), kWarningsTold))) {
    JsonObject event("warning");
    event.Add("kind", "beyond_flash").Add("line", part.record.line);
    AddPlace(event, format, part.record);
    event.Add("address", static_cast<int64_t>(part.record.address))
        .Add("bytes", part.record.count)
        .Add("message", OutsideFlashText(chip, part))
        .Add("outside_first", static_cast<int64_t>(part.first))
        .Add("outside_last", static_cast<int64_t>(part.last))
        .Add("outside_bytes", part.bytes)
        .Print();
  }
  PrintWarningsNotTold("beyond_flash", static_cast<int64_t>(parts.size()));
}

// The list dies on return, so in WarnOfLoad its count comes before the load's own warnings, which
// have no cap.
void WarnOfChecksums(std::FILE* out, const LoadResult& loaded) {
  WarningList list(out, "with a wrong checksum");
  for (const RecordNote& rec : loaded.records) {
    if (!rec.checksum_ok) {
      list.Add(fmt::format("{}: record at 0x{:06X} has a wrong checksum; placed all the same",
                           RecordPlace(loaded, rec), rec.address));
    }
  }
}

void WarnOfLoad(std::FILE* out, const LoadResult& loaded) {
  WarnOfChecksums(out, loaded);
  for (const std::string& text : loaded.warnings) std::fprintf(out, "warning: %s\n", text.c_str());
}

}  // namespace kakikomi::cli
