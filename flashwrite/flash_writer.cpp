#include "flashwrite/flash_writer.h"

#include <fmt/core.h>

#include <filesystem>
#include <utility>

#include "flashwrite/boot_entry.h"

namespace kakikomi {

bool StoredFastWrite(const Settings& settings) {
  return settings.ReadIniInt("Write", "Fast", 0) != 0;
}

void StoreFastWrite(const Settings& settings, bool fast) {
  settings.WriteIniString("Write", "Fast", NumberText(fast ? 1 : 0));
}

bool StoredVerify(const Settings& settings) {
  return settings.ReadIniInt("Write", "Verify", 1) != 0;
}

void StoreVerify(const Settings& settings, bool verify) {
  settings.WriteIniString("Write", "Verify", NumberText(verify ? 1 : 0));
}

FlashWriter::FlashWriter(SerialLink& link, ImageState& image, Settings& settings, WriteOperator& op,
                         std::string writer_folder)
    : link_(link),
      image_(image),
      settings_(settings),
      op_(op),
      session_(link, op),
      writer_folder_(std::move(writer_folder)) {}

WriteResult FlashWriter::Write(Chip chip, const std::string& writer_folder) {
  folder_ = writer_folder;
  switch (chip) {
    case Chip::H8_3048F:
      return WriteFlash3048();
    case Chip::H8_3052F:
      return WriteFlash3052();
    case Chip::H8_3067F:
      return WriteFlash3067();
    case Chip::H8_3069F:
      return WriteFlash3069();
  }
  return {};
}

void FlashWriter::LoadLine() {
  LineRequest line = link_.Line();
  line.com = ReadComSettings(settings_);
  line.com_devices = ComDeviceNames(settings_);
  link_.SetLine(line);
}

WriteResult FlashWriter::Run(Chip chip, uint8_t (FlashWriter::*dialogue)()) {
  const ChipRow& row = RowOf(chip);
  try {
    // A chip whose boot program is matched at one rate has its settings
    // loaded before the port is touched.
    if (row.rates_tried[0] != 0) LoadLine();
    uint8_t code = BootAndDownload(session_, op_, image_, row, folder_);
    if (code == 0) code = (this->*dialogue)();
    return ReportOutcome(session_, op_, row, code);
  } catch (const ProgramEnded&) {
    // Whoever ends the program mid-write must not leave the line held.
    if (link_.IsOpen()) link_.Close();
    throw;
  }
}

WriteResult FlashWriter::WriteFlash3048() {
  return Run(Chip::H8_3048F, &FlashWriter::Dialogue3048);
}
WriteResult FlashWriter::WriteFlash3052() {
  return Run(Chip::H8_3052F, &FlashWriter::Dialogue3052);
}
WriteResult FlashWriter::WriteFlash3067() {
  return Run(Chip::H8_3067F, &FlashWriter::Dialogue3067);
}

WriteResult FlashWriter::WriteFlash3069() {
  try {
    // The clock is settled with the user before the port is touched.
    const int32_t clock = SettleClock69();
    LoadLine();
    op_.Busy(true);
    if (clock >= 1000 && clock <= 1599) {
      link_.SetBaudIndex(4);
    } else if (clock >= 1600 && clock <= 2500) {
      link_.SetBaudIndex(5);
    }
    clock69_ = clock;
  } catch (const ProgramEnded&) {
    if (link_.IsOpen()) link_.Close();
    throw;
  }
  return Run(Chip::H8_3069F,
             mode_.fast ? &FlashWriter::Dialogue3069Fast : &FlashWriter::Dialogue3069);
}

namespace {

// The name stored for the next write: a program started from another folder
// reads it, so a relative name is made whole against the folder of this one.
// The first start's "???" and an empty name stay as they are.
std::string WholePath(const std::string& file) {
  if (file.empty() || file == "???") return file;
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(file, ec);
  return ec ? file : whole.lexically_normal().string();
}

// The window's words for the parts left out: the first ten, then a count.
std::string OutsideFlashLines(const ChipRow& row, std::span<const OutsidePart> parts) {
  constexpr std::size_t kTold = 10;
  std::string text;
  for (std::size_t i = 0; i < parts.size() && i < kTold; ++i) {
    const OutsidePart& p = parts[i];
    if (!text.empty()) text += "\n";
    text += fmt::format(
        "{}行目: 0x{:06X}～0x{:06X} の {} バイトは {} のフラッシュ ({}) の外にあり、"
        "書き込まれません。",
        p.record.line, p.first, p.last, p.bytes, row.name, row.scale_end);
  }
  int64_t bytes = 0;
  for (const OutsidePart& p : parts) bytes += p.bytes;
  if (parts.size() > kTold) {
    text += fmt::format("\nほかに {} レコードがフラッシュの外にあります。", parts.size() - kTold);
  }
  text += fmt::format("\nフラッシュの外のデータは計 {} バイトです。", bytes);
  return text;
}

}  // namespace

FlashWriter::FileCheck FlashWriter::CheckFlashFile(Chip chip) {
  const ChipRow& row = RowOf(chip);
  const std::string file = op_.TakeFlashFile();
  // Stored as the load stores it, loaded or not: the next write starts
  // from the file the user last named.
  settings_.WriteIniString("File", "FLASHFileName", WholePath(file));
  ImageState scratch;
  const LoadResult loaded = SetRomImage(scratch, file);
  if (!loaded.ok) {
    const std::string hint = FormatHint(file);
    op_.FlashFileRefused("Error at SetRomImage " + std::to_string(loaded.last_address),
                         hint.empty() ? loaded.reason : hint + " (" + loaded.reason + ")");
    return {};
  }
  const std::vector<OutsidePart> outside = PartsOutsideFlash(loaded, row.flash_size);
  if (!outside.empty()) op_.DataOutsideFlash(row, outside, OutsideFlashLines(row, outside));
  // The 3048F would send the erased flash up to data it cannot hold, the
  // others would send nothing; either way a success would be a lie.
  if (!FlashAllErased(scratch, row.flash_size)) return {.ready = true, .ended = std::nullopt};
  WriteResult r;
  r.chip = chip;
  r.code = row.no_data;
  if (const OutcomeRow* o = FindOutcome(chip, row.no_data)) {
    r.id = o->id;
    r.step = o->step;
    r.message = o->message;
  }
  op_.Outcome(r);
  return {.ready = false, .ended = r};
}

int32_t FlashWriter::LoadFlashImage() {
  const std::string file = op_.TakeFlashFile();
  settings_.WriteIniString("File", "FLASHFileName", WholePath(file));
  const LoadResult loaded = SetRomImage(image_, file);
  if (!loaded.ok) {
    op_.Tell(Notice::FlashFileFailed,
             "Error at SetRomImage " + std::to_string(loaded.last_address));
    link_.Close();
    WriteComSettings(settings_, link_.Com());
    EndProgramNow(op_, EndReason::FlashFileFailed, loaded.reason);
  }
  op_.FlashFileLoaded(loaded);
  return loaded.length;
}

Progress FlashWriter::StartSparseBar(const ChipRow& chip) const {
  Progress p;
  p.blocks = chip.blocks;
  p.send_blocks = CountSentBlocks(image_.ImageBuffer, p.blocks, chip.block_size);
  p.bytes_total = static_cast<int64_t>(p.send_blocks) * chip.block_size;
  return p;
}

bool FlashWriter::DrawSparseBlock(Progress& progress, const ChipRow& chip, int j) {
  const float x = static_cast<float>(j) * chip.bar_step;
  progress.block = j;
  const bool sent = !AllErased(image_.ImageBuffer, j * chip.block_size, chip.block_size);
  if (sent) ++progress.sent_blocks;
  op_.BlockDrawn(x, sent, progress);
  return sent;
}

}  // namespace kakikomi
