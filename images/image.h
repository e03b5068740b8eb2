// The shared byte image and the S-record loaders that fill it: the writer
// programs at their RAM base addresses and the user's flash file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kakikomi {

inline constexpr int kImageBufferSize = 530001;
inline constexpr int kWriterRange = 8192;   // cells a writer loader fills and scans
inline constexpr int kFlashRange = 524288;  // cells SetRomImage fills and scans

// A data record as the reader placed it, for the command line's warnings.
// For ELF, COFF and a raw binary, line is the place's number instead: the
// segment's (its program header, from 1), the section's (from 1, as COFF
// numbers them), 1 for a binary's one run; RecordPlace names it.
struct RecordNote {
  int line = 0;          // 1-based line number in the file
  uint32_t address = 0;  // address of its first data byte
  int count = 0;         // data bytes
  bool checksum_ok = true;
};

// What a load gives: the used length, or a failure that carries the address
// of the data record read last (0 when none was read) and a reason in words.
struct LoadResult {
  bool ok = false;
  int32_t length = 0;
  uint32_t last_address = 0;
  std::string reason;
  // The data records placed, in file order, up to kRecordNoteLimit of them;
  // record_count counts them all. A file of endless records takes no more.
  std::vector<RecordNote> records;
  int64_t record_count = 0;
  // What the load took but the user should hear of, each naming its line:
  // lines after the end record, an S5 count that disagrees.
  std::vector<std::string> warnings;
  // The format the file was read as (also when it failed as that format),
  // one of the kFormat names below; empty when the file could not be
  // opened or its format not told.
  std::string format;
};

inline constexpr const char* kFormatSRecord = "S-record";
inline constexpr const char* kFormatIntelHex = "Intel HEX";
inline constexpr const char* kFormatElf = "ELF";
inline constexpr const char* kFormatCoff = "COFF";
inline constexpr const char* kFormatBinary = "binary";

// How strict a load is. A data record whose checksum is wrong fails the
// load unless ignore_checksums takes it, noted as such.
// any_format and binary_base are for the user's flash file only
// (LoadFlashImage): the writer programs are S-records.
struct LoadRules {
  bool ignore_checksums = false;
  // Tell the file's format by its content (LoadRomImage); false takes
  // S-records only.
  bool any_format = false;
  // Where a raw binary's first byte goes. A file none of whose formats its
  // content shows is read as a binary only with one; a file that shows its
  // format is read as that format, the base unused and warned of.
  std::optional<uint32_t> binary_base = std::nullopt;
};

inline constexpr std::size_t kRecordNoteLimit = 1 << 20;

class ImageState {
 public:
  ImageState() : ImageBuffer(kImageBufferSize, 0xFF) {}
  std::vector<uint8_t> ImageBuffer;
  int64_t FileLength = 0;      // bytes read of the file last loaded
  std::string WriterFileName;  // "RAMWR48.MOT", "RAMWR52.MOT" or "RAMWR67.MOT"
};

// Cells 0 to range-1: index of the highest cell that is not 0xFF, plus one
// (0 when every cell is 0xFF).
int32_t UsedLength(const ImageState& image, int range);

// Writer loaders: fill cells 0..8191 with 0xFF, place the file at path with
// the chip's writer base (from the chip table) as cell 0, give UsedLength
// over 8192 cells.
LoadResult SetRamImageAt(ImageState& image, const std::string& path, uint32_t base);
LoadResult SetRamImage(ImageState& image, const std::string& path);    // the 3048F's
LoadResult SetRamImage52(ImageState& image, const std::string& path);  // the 3052F's
LoadResult SetRamImage67(ImageState& image, const std::string& path);  // the 3067F's

// Flash loader: fill cells 0..524287 with 0xFF, place the file at path with
// base 0, give UsedLength over 524288 cells. Storing the file name and the
// failure path belong to the caller.
LoadResult SetRomImage(ImageState& image, const std::string& path, const LoadRules& rules = {});

// Flash loader for any format the file's content shows: S-records (a
// file that shows no other format is read as one), Intel HEX, ELF32
// big-endian for the H8/300, COFF of the H8/300 and H8/300H as the
// toolchain links it, or a raw binary at rules.binary_base. Like
// SetRomImage it fills cells 0..524287 first and gives UsedLength over
// them; the result's format names what the file was read as. A file of no
// known format without a base fails with the formats listed.
LoadResult LoadRomImage(ImageState& image, const std::string& path, const LoadRules& rules = {});

// Where a noted record stands in its file, for the reports: "line 12"
// (S-record, Intel HEX), "segment 2" (ELF), "section 3" (COFF), "the
// file" (binary).
std::string RecordPlace(const LoadResult& loaded, const RecordNote& record);

// The part of a data record that lies at or past the end of a chip's flash:
// placed in the image, but no write of that chip sends it.
struct OutsidePart {
  RecordNote record;
  uint32_t first = 0;  // its first address outside the flash
  uint32_t last = 0;   // its last address
  int64_t bytes = 0;   // last - first + 1
};

// Warns of the records that place bytes another record placed, naming
// both places (the one read later is the one written), from the notes the
// load kept. Every flash loader does this; a file's data placed twice is
// most often two builds joined, or a linker script's sections laid over
// each other.
void WarnOfOverlaps(LoadResult& loaded);

// The records of a loaded file that reach past flash_size bytes, in file
// order (of the records the load kept notes of).
std::vector<OutsidePart> PartsOutsideFlash(const LoadResult& loaded, uint32_t flash_size);

// Every cell of the first flash_size is 0xFF: a write of that chip would
// have nothing to program.
bool FlashAllErased(const ImageState& image, uint32_t flash_size);

// What the file is when its first bytes say it is no S-record file but one
// the user can convert ("this looks like Intel HEX: convert with objcopy -O
// srec"); empty otherwise or when it cannot be read.
std::string FormatHint(const std::string& path);

}  // namespace kakikomi
