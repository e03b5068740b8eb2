#include "flashwrite/flash_writer.h"

#include <fmt/core.h>

#include <utility>

#include "flashwrite/boot_entry.h"

namespace kakikomi {

WriteResult FlashWriter::Write(const WriteRequest& request, WriteOperator& op) {
  SerialLink link(port_, clock_, op, request.line);
  link.SetStop(stop_);
  Session session(link);
  request_ = &request;
  op_ = &op;
  link_ = &link;
  session_ = &session;
  mode_ = request.mode;
  struct Done {
    FlashWriter& w;
    ~Done() { w.request_ = nullptr, w.op_ = nullptr, w.link_ = nullptr, w.session_ = nullptr; }
  } done{*this};
  switch (request.chip) {
    case Chip::H8_3048F:
      return Run(Chip::H8_3048F, &FlashWriter::Dialogue3048);
    case Chip::H8_3052F:
      return Run(Chip::H8_3052F, &FlashWriter::Dialogue3052);
    case Chip::H8_3067F:
      return Run(Chip::H8_3067F, &FlashWriter::Dialogue3067);
    case Chip::H8_3069F:
      return WriteFlash3069();
  }
  return {};
}

WriteResult FlashWriter::Erase(const WriteRequest& request, WriteOperator& op) {
  WriteRequest erase = request;
  erase.flash = FlashImage{};  // every cell 0xFF
  erase.flash.loaded.ok = true;
  erase.mode.verify = Verify::None;
  erasing_ = true;
  struct Done {
    bool& erasing;
    ~Done() { erasing = false; }
  } done{erasing_};
  return Write(erase, op);
}

WriteResult FlashWriter::Run(Chip chip, Step (FlashWriter::*dialogue)()) {
  const ChipRow& row = RowOf(chip);
  try {
    blocks_done_ = 0;
    const std::optional<Step> failed = BootAndDownload(*session_, *op_, *request_);
    Step end = failed ? *failed : (this->*dialogue)();
    if (erasing_ && end == Step::Success) end = Step::Erased;
    return ReportOutcome(*session_, *op_, row, end, blocks_done_);
  } catch (const ProgramEnded&) {
    // Whoever ends the program mid-write must not leave the line held.
    if (link_->IsOpen()) link_->Close();
    throw;
  }
}

WriteResult FlashWriter::WriteFlash3069() {
  try {
    // The clock is settled with the user before the port is touched.
    const int32_t clock = SettleClock69();
    link_->SetLine(request_->line);
    op_->Busy(true);
    if (clock >= 1000 && clock <= 1599) {
      link_->SetBaudIndex(4);
    } else if (clock >= 1600 && clock <= 2500) {
      link_->SetBaudIndex(5);
    }
    clock69_ = clock;
  } catch (const ProgramEnded&) {
    if (link_->IsOpen()) link_->Close();
    throw;
  }
  return Run(Chip::H8_3069F, &FlashWriter::Dialogue3069);
}

namespace {

// Where a record stands in its file, in the window's words: a line of the
// text formats, a segment of ELF, a section of COFF.
std::string PlaceInWords(const LoadResult& loaded, const RecordNote& record) {
  if (loaded.format == kFormatElf) return fmt::format("セグメント {}", record.line);
  if (loaded.format == kFormatCoff) return fmt::format("セクション {}", record.line);
  if (loaded.format == kFormatBinary) return "ファイル";
  return fmt::format("{}行目", record.line);
}

// The window's words for the parts left out: the first ten, then a count.
std::string OutsideFlashLines(const ChipRow& row, const LoadResult& loaded,
                              std::span<const OutsidePart> parts) {
  constexpr std::size_t kTold = 10;
  std::string text;
  for (std::size_t i = 0; i < parts.size() && i < kTold; ++i) {
    const OutsidePart& p = parts[i];
    if (!text.empty()) text += "\n";
    text += fmt::format(
        "{}: 0x{:06X}～0x{:06X} の {} バイトは {} のフラッシュ ({}) の外にあり、"
        "書き込まれません。",
        PlaceInWords(loaded, p.record), p.first, p.last, p.bytes, row.name, FlashSizeWords(row));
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

FlashWriter::FileCheck FlashWriter::Check(const WriteRequest& request, WriteOperator& op) {
  const ChipRow& row = RowOf(request.chip);
  const LoadResult& loaded = request.flash.loaded;
  if (!loaded.ok) return {};
  const std::vector<OutsidePart> outside = PartsOutsideFlash(loaded, row.flash_size);
  if (!outside.empty()) op.DataOutsideFlash(row, outside, OutsideFlashLines(row, loaded, outside));
  // The 3048F would send the erased flash up to data it cannot hold, the
  // others would send nothing; either way a success would be a lie.
  if (!FlashAllErased(request.flash.image, row.flash_size)) {
    return {.ready = true, .ended = std::nullopt};
  }
  const WriteResult r = ResultOf(request.chip, Step::NoData);
  op.Outcome(r);
  return {.ready = false, .ended = r};
}

int32_t FlashWriter::TakeFlashImage() {
  // An erase has no file to tell of.
  if (erasing_) return 0;
  op_->FlashFileLoaded(request_->flash.loaded);
  return request_->flash.loaded.length;
}

Progress FlashWriter::StartSparseBar(const ChipRow& chip) const {
  Progress p;
  p.blocks = chip.blocks;
  p.send_blocks = CountSentBlocks(image().ImageBuffer, p.blocks, chip.block_size);
  p.bytes_total = static_cast<int64_t>(p.send_blocks) * chip.block_size;
  return p;
}

bool FlashWriter::DrawSparseBlock(Progress& progress, const ChipRow& chip, int j) {
  progress.block = j;
  const bool sent = !AllErased(image().ImageBuffer, j * chip.block_size, chip.block_size);
  if (sent) ++progress.sent_blocks;
  op_->BlockDrawn(sent, progress);
  return sent;
}

}  // namespace kakikomi
