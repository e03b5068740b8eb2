#include "flashwrite/flash_writer.h"

#include <fmt/core.h>

#include <utility>

#include "flashwrite/boot_entry.h"

namespace kakikomi {

WriteResult FlashWriter::Write(const WriteRequest& request, WriteOperator& op) {
  return Run(request, op, false);
}

WriteResult FlashWriter::Erase(const WriteRequest& request, WriteOperator& op) {
  WriteRequest erase = request;
  erase.flash = FlashImage{};  // every cell 0xFF
  erase.flash.loaded.ok = true;
  erase.mode.verify = Verify::None;
  return Run(erase, op, true);
}

WriteResult FlashWriter::Run(const WriteRequest& request, WriteOperator& op, bool erasing) {
  SerialLink link(port_, clock_, op, request.line);
  link.SetStop(stop_);
  Session session(link);
  DialogueContext ctx{.session = session, .op = op, .request = request, .erasing = erasing};
  const DialogueRow& row = DialogueOf(request.chip);
  try {
    if (row.before_entry) row.before_entry(ctx, link);
    const std::optional<Step> failed = BootAndDownload(session, op, request);
    Step end = failed ? *failed : row.dialogue(ctx);
    if (erasing && end == Step::Success) end = Step::Erased;
    return ReportOutcome(session, op, RowOf(request.chip), end, ctx.blocks_done);
  } catch (const ProgramEnded&) {
    // Whoever ends the program mid-write must not leave the line held.
    if (link.IsOpen()) link.Close();
    throw;
  }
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

void DialogueContext::TakeFlashImage() {
  // An erase has no file to tell of.
  if (!erasing) op.FlashFileLoaded(request.flash.loaded);
}

Progress DialogueContext::StartSparseBar(const ChipRow& chip) const {
  Progress p;
  p.blocks = chip.blocks;
  p.send_blocks = CountSentBlocks(image().ImageBuffer, p.blocks, chip.block_size);
  p.bytes_total = static_cast<int64_t>(p.send_blocks) * chip.block_size;
  return p;
}

bool DialogueContext::DrawSparseBlock(Progress& progress, const ChipRow& chip, int j) {
  progress.block = j;
  const bool sent = !AllErased(image().ImageBuffer, j * chip.block_size, chip.block_size);
  if (sent) ++progress.sent_blocks;
  op.BlockDrawn(sent, progress);
  return sent;
}

}  // namespace kakikomi
