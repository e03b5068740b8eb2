#include "flashwrite/flash_writer.h"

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

WriteResult FlashWriter::Run(Chip chip, uint8_t (FlashWriter::*dialogue)()) {
  const ChipRow& row = RowOf(chip);
  try {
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
    link_.LoadComSettings();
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

}  // namespace

bool FlashWriter::CheckFlashFile() {
  const std::string file = op_.TakeFlashFile();
  // Stored as the load stores it, loaded or not: the next write starts
  // from the file the user last named.
  settings_.WriteIniString("File", "FLASHFileName", WholePath(file));
  ImageState scratch;
  const LoadResult loaded = SetRomImage(scratch, file);
  if (loaded.ok) return true;
  const std::string hint = FormatHint(file);
  op_.FlashFileRefused("Error at SetRomImage " + std::to_string(loaded.last_address),
                       hint.empty() ? loaded.reason : hint + " (" + loaded.reason + ")");
  return false;
}

int32_t FlashWriter::LoadFlashImage() {
  const std::string file = op_.TakeFlashFile();
  settings_.WriteIniString("File", "FLASHFileName", WholePath(file));
  const LoadResult loaded = SetRomImage(image_, file);
  if (!loaded.ok) {
    op_.Tell(Notice::FlashFileFailed,
             "Error at SetRomImage " + std::to_string(loaded.last_address));
    link_.SaveComSettings();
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
