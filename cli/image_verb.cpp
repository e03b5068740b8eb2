// kakikomi-cli image: loads an S-record file exactly as a write would and
// shows what the chip's dialogue would make of it, without a target.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "cli/json_lines.h"
#include "cli/record_warnings.h"
#include "cli/verb_args.h"
#include "cli/verbs.h"
#include "cmdline/command_line.h"
#include "flashwrite/values.h"
#include "fmt/core.h"
#include "images/image.h"
#include "settings/program_folder.h"
#include "settings/settings.h"

namespace kakikomi::cli {

namespace {

// Returned when the file of --out cannot be written. The result has already gone to stdout by
// then, so a script can hold a complete report and still see this status.
constexpr int kExitCantCreate = 73;

const char kDescription[] =
    "Loads FILE as a write of the chip would (S-records, Intel HEX, ELF or COFF, told\n"
    "by its content, or a raw binary at --base) and prints its format, the byte-wise\n"
    "sum of the chip's flash it makes (erased bytes count as 0xFF), the used length\n"
    "(the highest address whose byte is not 0xFF, plus one), the highest address of\n"
    "the data, and how many blocks the chip's dialogue would send and leave out.\n"
    "Records beyond the chip's flash and records with a wrong checksum are placed\n"
    "all the same and reported as warnings.";

const char kFooter[] =
    "exit status: 0 loaded, 64 bad usage, 65 the file did not load, 73 --out failed";

// What the arguments gave. An empty optional means the option was left out, which RunImage must
// tell from a value: without --cpu and --writer the chip comes from the settings, and without
// --out nothing is written.
struct Options {
  std::optional<std::string> cpu;
  std::optional<std::string> writer;
  std::optional<std::string> out;
  std::optional<std::string> base;
  std::string file;
  bool json = false;
};

// A warning of a record as an event, with --json; stderr tells it as text
// (the first ten of a kind), the events tell every one.
void JsonRecordWarning(const Options& o, const LoadResult& r, const RecordNote& rec,
                       std::string_view kind, const std::string& text) {
  if (!o.json) return;
  JsonObject event("warning");
  event.Add("kind", kind).Add("line", rec.line);
  AddPlace(event, r.format, rec);
  // The address is unsigned; widened to 64 bits, one above 0x7FFFFFFF still prints as a positive
  // number.
  event.Add("address", static_cast<int64_t>(rec.address))
      .Add("bytes", rec.count)
      .Add("message", text)
      .Print();
}

// Goes through all the records once the load has succeeded. Without --json the calls return at
// once, and the user has just the text that WarnOfLoad puts on stderr.
void JsonChecksumWarnings(const Options& o, const LoadResult& r) {
  for (const RecordNote& rec : r.records) {
    if (!rec.checksum_ok) {
      JsonRecordWarning(
          o, r, rec, "checksum",
          fmt::format("record at 0x{:06X} has a wrong checksum; placed all the same", rec.address));
    }
  }
}

// A file that did not load: the loader's words on stderr, and an event.
void LoadFailed(const Options& o, const std::string& loader, const LoadResult& r) {
  // The address is in decimal here, while the warnings give theirs in hexadecimal: 0x100 shows as
  // 256. The caller picks the exit status.
  std::fprintf(stderr, "Error at %s %u\n", loader.c_str(), static_cast<unsigned>(r.last_address));
  std::fprintf(stderr, "kakikomi-cli image: %s\n", r.reason.c_str());
  if (!o.json) return;
  JsonObject("error")
      .Add("loader", loader)
      .Add("address", static_cast<int64_t>(r.last_address))
      .Add("reason", r.reason)
      .Print();
}

// Declares the verb's options on verb, to be read into o.
void Declare(CLI::App& verb, Options* o) {
  cmdline::SetUp(verb, "kakikomi-cli", true);
  verb.add_option("--cpu", o->cpu,
                  "the chip: 3048F, 3052F, 3067F or 3069F; default: CPUName of Mon0.ini in the "
                  "program folder")
      ->type_name("CHIP");
  verb.add_option("--writer", o->writer,
                  "3048F, 3052F or 3067F: load FILE as the chip's writer program, at its RAM "
                  "address, instead of a flash image")
      ->type_name("CHIP");
  verb.add_option("--out", o->out, "write the image: 524288 bytes, or 8192 for a writer")
      ->type_name("FILE");
  verb.add_option("--base", o->base, kBaseHelp)->type_name("ADDR");
  verb.add_flag("--json", o->json,
                "print the result as one JSON object a line on stdout, after a line for each "
                "warning (stderr keeps its text)");
  verb.add_option("FILE", o->file,
                  "the file: S-records, Intel HEX, ELF or COFF, told by its content, or a raw "
                  "binary with --base; a writer program is S-records")
      ->type_name("")
      ->required();
  verb.footer(kFooter);
}

// Writes the first cells bytes of the image, which must not be more than the buffer holds. On
// failure it sets error and returns false; an existing file has been emptied by the open, and a
// partly written one stays on disk.
bool WriteCells(const std::string& path, const ImageState& image, int cells, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *error = fmt::format("cannot write {}: {}", path, std::strerror(errno));
    return false;
  }
  const std::size_t n = static_cast<std::size_t>(cells);
  int err = 0;
  // The errno of the write is kept before the close can change it. In the test below the close
  // stands first, so the file is closed even after a failed write, and the first error is the one
  // told.
  if (std::fwrite(image.ImageBuffer.data(), 1, n, f) != n) err = errno;
  // A full disk often shows only when the buffer goes out at the close.
  if (std::fclose(f) != 0 && err == 0) err = errno;
  if (err != 0) *error = fmt::format("cannot write {}: {}", path, std::strerror(err));
  return err == 0;
}

// The chip named by --cpu, or the one Mon0.ini remembers.
Chip DefaultChip(const std::string& dir) {
  // An empty dir means no folder was named; it is passed on as an empty optional rather than as a
  // path of no characters.
  std::optional<std::string> dir_option;
  if (!dir.empty()) dir_option = dir;
  Settings settings(IniPathFor(ProgramFolder(dir_option)));
  return ChipFromCpuName(settings.ReadIniInt("CPU", "CPUName", 0));
}

// What becomes of the chip's blocks: sent and left_out add up to total, and size is the bytes of
// one block. The rule is a string literal for the text output and needs no freeing.
struct BlockCount {
  int sent = 0;
  int left_out = 0;
  int total = 0;
  int size = 0;
  const char* rule = "";
};

// Erased blocks of the given size among the first total blocks are left out.
BlockCount NonErasedBlocks(const ImageState& image, int size, int total) {
  // A single byte other than 0xFF makes its whole block count as sent. The buffer must hold at
  // least size * total bytes, since the blocks are read without a check of its end.
  BlockCount c;
  c.size = size;
  c.total = total;
  c.rule = "erased blocks left out";
  for (int j = 0; j < total; ++j) {
    auto begin = image.ImageBuffer.begin() + static_cast<long>(j) * size;
    if (std::all_of(begin, begin + size, [](uint8_t b) { return b == 0xFF; })) {
      ++c.left_out;
    } else {
      ++c.sent;
    }
  }
  return c;
}

// Foretells what a write would send, by one of two rules that the chip's row chooses between. The
// used length matters to the second rule alone; the first looks at the bytes themselves.
BlockCount BlocksOf(const ChipRow& chip, const ImageState& image, int32_t used) {
  if (chip.erased_blocks_left_out) return NonErasedBlocks(image, chip.block_size, chip.blocks);
  // The blocks from address 0 on, erased or not, until the byte at used - 1
  // has gone; the first byte goes out even when used is 0.
  BlockCount c;
  c.size = chip.block_size;
  c.total = chip.blocks;
  c.rule = "blocks up to the used length";
  // With blocks of 128 bytes, a used length of 128 gives last = 127 and one block, 129 gives last
  // = 128 and two, and 0 is raised to last = 0 and one block. The minimum below keeps data placed
  // beyond the flash from giving more blocks than the chip has.
  const int32_t last = std::max<int32_t>(used - 1, 0);
  c.sent = std::min(last / chip.block_size + 1, c.total);
  c.left_out = c.total - c.sent;
  return c;
}

// Whole kilobytes, the remainder dropped: 131072 gives "128 KB".
std::string SizeText(uint32_t bytes) { return fmt::format("{} KB", bytes / 1024); }

// Writes the cells asked for with --out, if any: the verb's exit status.
int WriteOut(const Options& o, const ImageState& image, int range) {
  // Called last by both kinds of image, so its status becomes the verb's own; without --out there
  // is nothing to fail and the verb ends with success.
  if (!o.out) return kExitOk;
  std::string error;
  if (!WriteCells(*o.out, image, range, &error)) {
    std::fprintf(stderr, "kakikomi-cli image: %s\n", error.c_str());
    return kExitCantCreate;
  }
  return kExitOk;
}

int RunFlashImage(const Options& o, Chip chip, std::optional<uint32_t> base) {
  const ChipRow& info = RowOf(chip);

  ImageState image;
  // A look at the file, not a write: records with a wrong checksum are
  // placed and told rather than refused.
  const LoadResult r = LoadRomImage(
      image, o.file, {.ignore_checksums = true, .any_format = true, .binary_base = base});
  if (!r.ok) {
    LoadFailed(o, "SetRomImage", r);
    return kExitDataErr;
  }
  const uint32_t sum = ByteSum(image.ImageBuffer, info.flash_size);

  std::optional<uint64_t> highest;
  for (const RecordNote& rec : r.records) {
    if (rec.count <= 0) continue;
    const uint64_t end = uint64_t{rec.address} + static_cast<uint64_t>(rec.count) - 1;
    if (!highest || end > *highest) highest = end;
  }
  WarnOfOutsideFlash(stderr, info, PartsOutsideFlash(r, info.flash_size), o.json, r.format);
  WarnOfLoad(stderr, r);
  JsonChecksumWarnings(o, r);

  // The used length a write announces and sends up to: what lies past the
  // chip's flash has been told above and is never sent.
  const int32_t used = UsedLength(image, static_cast<int>(info.flash_size));
  const BlockCount b = BlocksOf(info, image, used);
  if (o.json) {
    JsonObject("image")
        .Add("chip", info.name)
        .Add("used_length", static_cast<int64_t>(used))
        .AddRaw("highest_address", highest ? std::to_string(*highest) : "null")
        .Add("blocks_sent", b.sent)
        .Add("blocks_left_out", b.left_out)
        .Add("blocks", b.total)
        .Add("block_size", b.size)
        .Add("format", r.format)
        .Add("sum", fmt::format("{:08X}", sum))
        .Print();
    return WriteOut(o, image, kFlashRange);
  }
  std::printf("chip: %s\n", std::string(info.name).c_str());
  std::printf("format: %s\n", r.format.c_str());
  std::printf("sum: 0x%08X (the %s's %s flash, erased bytes as 0xFF)\n", static_cast<unsigned>(sum),
              std::string(info.name).c_str(), SizeText(info.flash_size).c_str());
  std::printf("used length: %d\n", static_cast<int>(used));
  if (highest) {
    std::printf("highest address: 0x%06llX\n", static_cast<unsigned long long>(*highest));
  } else {
    std::printf("highest address: none (no data records)\n");
  }
  std::printf("blocks sent: %d\n", b.sent);
  std::printf("blocks left out: %d\n", b.left_out);
  std::printf("blocks: %d of %d bytes over the first %s, %s\n", b.total, b.size,
              SizeText(static_cast<uint32_t>(b.total * b.size)).c_str(), b.rule);

  return WriteOut(o, image, kFlashRange);
}

// The counterpart of RunFlashImage for a writer program: the image starts at the writer's RAM
// address, and no sum or block count is made. The chip must have a writer, which RunImage checks
// first.
int RunWriterImage(const Options& o, Chip chip) {
  ImageState image;
  LoadResult r;
  const ChipRow& row = RowOf(chip);
  if (row.writer_file.empty()) return kExitUsage;  // refused with the arguments: it has no writer
  const std::string loader(row.writer_loader);
  r = SetRamImageAt(image, o.file, row.writer_base);
  if (!r.ok) {
    LoadFailed(o, loader, r);
    return kExitDataErr;
  }
  const ChipRow& info = RowOf(chip);
  {
    // The braces end the list's life before WarnOfLoad and the checksum events, so the warnings of
    // one kind stay together.
    WarningList past(stderr, "past the download");
    for (const RecordNote& rec : r.records) {
      // Such bytes are placed but lie past the cells that are downloaded.
      if (rec.count > 0 &&
          uint64_t{rec.address} + static_cast<uint64_t>(rec.count) - info.writer_base >
              static_cast<uint64_t>(kWriterRange)) {
        // One wording serves both outputs. On stderr the line number is put in front; the event
        // has it as a field of its own. A record that starts 8190 bytes above the base and holds 4
        // ends at 8194, past a range of 8192, and is told; one that ends at exactly 8192 is not.
        const std::string text = fmt::format(
            "record at 0x{:06X} ({} bytes) reaches past the {} bytes of a writer "
            "image; that part is not downloaded",
            rec.address, rec.count, kWriterRange);
        past.Add(fmt::format("line {}: {}", rec.line, text));
        JsonRecordWarning(o, r, rec, "beyond_writer", text);
      }
    }
  }
  WarnOfLoad(stderr, r);
  JsonChecksumWarnings(o, r);
  if (o.json) {
    JsonObject("image")
        .Add("writer", info.name)
        .Add("base", static_cast<int64_t>(info.writer_base))
        .Add("used_length", static_cast<int64_t>(r.length))
        .Print();
    return WriteOut(o, image, kWriterRange);
  }
  std::printf("writer: %s at 0x%06X\n", std::string(info.name).c_str(),
              static_cast<unsigned>(info.writer_base));
  std::printf("used length: %d\n", static_cast<int>(r.length));
  return WriteOut(o, image, kWriterRange);
}

}  // namespace

// Settles the whole command line before the file is opened, so a usage error comes out without any
// load, then hands over to one of the two runs above.
int RunImage(std::vector<std::string> args, std::string dir) {
  Options o;
  CLI::App verb(kDescription, "kakikomi-cli image");
  Declare(verb, &o);
  // A status here means the verb is already finished, and it is returned as it is. The folder is
  // passed by pointer, so parsing can set the dir that DefaultChip reads later.
  if (const std::optional<int> status = ParseVerbArgs(verb, args, &dir)) return *status;
  if (o.writer && o.cpu) return VerbUsage(verb, "--writer names the chip; leave out --cpu");
  // At most one of the two is set after the check above, so the same lookup serves both.
  const std::optional<std::string>& named = o.writer ? o.writer : o.cpu;
  // A starting value that decides nothing: with no chip named, DefaultChip is asked instead, and
  // the writer path has a name by definition.
  Chip chip = Chip::H8_3048F;
  if (named && !ChipFromText(*named, &chip)) {
    return VerbUsage(verb, fmt::format("unknown chip '{}'", *named));
  }
  std::optional<uint32_t> base;
  if (o.base) {
    base = ParseAddress(*o.base);
    if (!base) {
      return VerbUsage(verb, "--base needs an address such as 0x100 or 256, not '" + *o.base + "'");
    }
    // Refused rather than ignored, since a writer is loaded at the address in its chip's row.
    if (o.writer) return VerbUsage(verb, "--base is for a flash image; a writer is S-records");
  }
  // The settings are read just when neither option named a chip; a run with --cpu does not depend
  // on Mon0.ini.
  if (!o.writer) return RunFlashImage(o, named ? chip : DefaultChip(dir), base);
  // Caught here so that the user gets a reason; the same test in RunWriterImage returns the usage
  // status without a word.
  if (RowOf(chip).writer_file.empty()) {
    return VerbUsage(verb,
                     fmt::format("the {} is written through its boot program and has no writer",
                                 RowOf(chip).name));
  }
  return RunWriterImage(o, chip);
}

}  // namespace kakikomi::cli
