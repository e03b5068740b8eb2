// Warnings about the records of a loaded file, shared by the verbs: each
// kind is told for its first ten records, then counted, so a file of
// thousands of bad records still gives a report one can read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "chips/chips.h"
#include "cli/json_lines.h"
#include "images/image.h"

namespace kakikomi::cli {

inline constexpr int kWarningsTold = 10;

class WarningList {
 public:
  // what_more completes "warning: N more records ..." for the records not told.
  WarningList(std::FILE* out, std::string what_more)
      : out_(out), what_more_(std::move(what_more)) {}
  WarningList(const WarningList&) = delete;
  WarningList& operator=(const WarningList&) = delete;
  ~WarningList();

  void Add(const std::string& text);

 private:
  std::FILE* out_;
  std::string what_more_;
  int64_t count_ = 0;
};

// Where a record stands in a file of the format (a LoadResult's format):
// "line 12", "segment 2", "section 3", "the file".
std::string PlaceOf(std::string_view format, const RecordNote& record);
// Adds "place" to a record's warning event where the record has no line
// (ELF, COFF, a binary): there "line" holds the segment's or section's
// number, which the place names.
void AddPlace(JsonObject& event, std::string_view format, const RecordNote& record);

// A record that reaches past the chip's flash: placed in the image, and
// its part outside the flash named; no write sends that part.
std::string OutsideFlashText(const ChipRow& chip, const OutsidePart& part);
// Tells each on out as "PLACE: ..." (the first ten, then a count) and,
// with json, every one as a warning event of kind beyond_flash; format is
// the file's, for the places.
void WarnOfOutsideFlash(std::FILE* out, const ChipRow& chip, std::span<const OutsidePart> parts,
                        bool json, std::string_view format);
// The warning event that stands for the warnings of a kind past the first
// kWarningsTold of its count, when there are any.
void PrintWarningsNotTold(std::string_view kind, int64_t count);
// The warning events of kind beyond_flash alone, capped as the lines are.
void PrintOutsideFlashEvents(const ChipRow& chip, std::span<const OutsidePart> parts,
                             std::string_view format);

// A record whose checksum is wrong, placed all the same.
void WarnOfChecksums(std::FILE* out, const LoadResult& loaded);
// The checksums, then the load's own warnings (lines after the end record,
// an S5 count that disagrees, a base for a file that has its own addresses).
void WarnOfLoad(std::FILE* out, const LoadResult& loaded);

}  // namespace kakikomi::cli
