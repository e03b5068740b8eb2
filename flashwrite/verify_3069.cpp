// The H8/3069F's check after a write. Once the end of programming is
// acknowledged the boot program waits in its programming/erasing selection
// again, where it sums its whole user MAT (0x4B) and reads it back (0x52)
// on request. An older boot program answers either with an error or not at
// all; the write then stands, unverified.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "flashwrite/dialogue.h"
#include "flashwrite/values.h"

namespace kakikomi {

namespace {
constexpr uint8_t kSumCheck = 0x4B;
constexpr uint8_t kSumReply = 0x5B;
constexpr uint8_t kMemoryRead = 0x52;
constexpr uint8_t kUserMat = 0x01;
// Read back in pieces of at most 4 KB, so a reply fits a serial driver's
// input buffer while the host takes it.
constexpr uint32_t kReadPiece = 4096;

void PutBig(std::vector<uint8_t>& msg, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) msg.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t GetBig(const std::vector<uint8_t>& bytes, std::size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

std::vector<uint8_t> ReadMessage(uint32_t address, uint32_t size) {
  std::vector<uint8_t> msg{kMemoryRead, 0x09, kUserMat};
  PutBig(msg, address);
  PutBig(msg, size);
  msg.push_back(MessageChecksum(msg));
  return msg;
}

bool SumsToZero(const std::vector<uint8_t>& bytes) {
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  return sum == 0;
}

// What the boot program's answer says when it is not the reply wanted.
NotVerifiedWhy Unanswered(const std::vector<uint8_t>& reply, std::optional<uint8_t>* error) {
  if (reply.empty()) return NotVerifiedWhy::Silent;
  if ((reply[0] & 0x80) != 0) {
    if (reply.size() > 1) *error = reply[1];
    return NotVerifiedWhy::Refused;
  }
  return NotVerifiedWhy::Garbled;
}

std::string NotVerifiedText(NotVerifiedWhy why, std::optional<uint8_t> error) {
  switch (why) {
    case NotVerifiedWhy::Refused:
      return error ? fmt::format(
                         "照合できませんでした（照合のコマンドを受け付けません。エラー {:02X}）",
                         *error)
                   : std::string("照合できませんでした（照合のコマンドを受け付けません）");
    case NotVerifiedWhy::Silent:
      return "照合できませんでした（照合のコマンドに応答がありません）";
    case NotVerifiedWhy::Garbled:
      break;
  }
  return "照合できませんでした（照合の応答が正しくありません）";
}

std::string MismatchText(const VerifyMismatch& m) {
  std::string text;
  if (m.how == Verify::Sum) {
    text = fmt::format("チェックサム 書込みデータ {:08X}／フラッシュ {:08X}", m.image_sum,
                       m.flash_sum);
  }
  if (m.address) {
    if (!text.empty()) text += "、";
    text += fmt::format("最初の相違 アドレス {:06X}（書込みデータ {:02X}／フラッシュ {:02X}）",
                        *m.address, m.written, m.read);
  } else if (m.written_blocks_read) {
    text += "、書き込んだブロックの中に相違はありません";
  } else {
    text += "、相違のアドレスは読み出せませんでした";
  }
  return text;
}

// Reads back the blocks of the image that were written and compares them
// with it, up to the first difference (in *m). Unread: a piece could not be
// read, why and the boot program's error code, if any, in *why, *error.
enum class ReadBack { Equal, Different, Unread };
ReadBack ReadBack3069(DialogueContext& ctx, VerifyMismatch* m, NotVerifiedWhy* why,
                      std::optional<uint8_t>* error) {
  const ChipRow& chip = RowOf(Chip::H8_3069F);
  const auto& flash_image = ctx.image().ImageBuffer;
  const auto size = static_cast<uint32_t>(chip.block_size);

  // The runs of written blocks, cut into pieces the boot program reads.
  std::vector<std::pair<uint32_t, uint32_t>> pieces;
  for (int j = 0; j < chip.blocks; ++j) {
    if (AllErased(flash_image, j * chip.block_size, chip.block_size)) continue;
    const uint32_t at = size * static_cast<uint32_t>(j);
    if (!pieces.empty() && pieces.back().first + pieces.back().second == at &&
        pieces.back().second + size <= kReadPiece) {
      pieces.back().second += size;
    } else {
      pieces.emplace_back(at, size);
    }
  }
  int64_t total = 0;
  for (const auto& piece : pieces) total += piece.second;

  Session& s = ctx.session;
  int64_t done = 0;
  std::vector<uint8_t> reply;
  for (const auto& [address, length] : pieces) {
    ctx.op.VerifyRead(done, total, fmt::format("照合中 {} / {} バイト", done, total));
    s.SendTogether(ReadMessage(address, length));
    reply.clear();
    s.TakeCounted(reply, 5 + length + 1);
    if (reply.size() != 5 + length + 1 || reply[0] != kMemoryRead || GetBig(reply, 1) != length ||
        !SumsToZero(reply)) {
      *why = Unanswered(reply, error);
      return ReadBack::Unread;
    }
    for (uint32_t i = 0; i < length; ++i) {
      if (reply[5 + i] == flash_image[address + i]) continue;
      m->address = address + i;
      m->written = flash_image[address + i];
      m->read = reply[5 + i];
      return ReadBack::Different;
    }
    done += length;
  }
  ctx.op.VerifyRead(done, total, fmt::format("照合中 {} / {} バイト", done, total));
  return ReadBack::Equal;
}

}  // namespace

Step Verify3069(DialogueContext& ctx) {
  const ChipRow& chip = RowOf(Chip::H8_3069F);
  const Verify how = ctx.mode().verify;
  if (how == Verify::None) return Step::Success;

  VerifyMismatch m;
  m.how = how;
  m.image_sum = ByteSum(ctx.image().ImageBuffer, chip.flash_size);
  NotVerifiedWhy why = NotVerifiedWhy::Silent;
  std::optional<uint8_t> error;
  auto not_verified = [&] {
    // A line that went away is no answer of the board: the outcome carries
    // the loss, and the front ends tell it as the line gone during the check.
    if (!ctx.session.link().LineGone())
      ctx.op.NotVerified(how, why, error, NotVerifiedText(why, error));
    return Step::Success;
  };
  auto mismatch = [&] {
    ctx.op.VerifyMismatched(m, MismatchText(m));
    return Step::VerifyMismatch;
  };

  if (how == Verify::Read) {
    switch (ReadBack3069(ctx, &m, &why, &error)) {
      case ReadBack::Equal:
        break;
      case ReadBack::Different:
        return mismatch();
      case ReadBack::Unread:
        return not_verified();
    }
    ctx.op.Verified(
        how, m.image_sum,
        fmt::format("照合しました（読み出し {} バイト）",
                    CountSentBlocks(ctx.image().ImageBuffer, chip.blocks, chip.block_size) *
                        chip.block_size));
    return Step::Success;
  }

  Session& s = ctx.session;
  s.Send(kSumCheck);
  std::vector<uint8_t> reply;
  s.TakeCounted(reply, 7);
  if (reply.size() != 7 || reply[0] != kSumReply || reply[1] != 4 || !SumsToZero(reply)) {
    why = Unanswered(reply, &error);
    return not_verified();
  }
  m.flash_sum = GetBig(reply, 2);
  if (m.flash_sum == m.image_sum) {
    ctx.op.Verified(how, m.flash_sum,
                    fmt::format("照合しました（チェックサム {:08X}）", m.flash_sum));
    return Step::Success;
  }
  // The sum says only that something differs; the written blocks read back
  // say where, if it lies in them.
  NotVerifiedWhy unused_why = NotVerifiedWhy::Silent;
  std::optional<uint8_t> unused_error;
  m.written_blocks_read = ReadBack3069(ctx, &m, &unused_why, &unused_error) != ReadBack::Unread;
  return mismatch();
}

}  // namespace kakikomi
