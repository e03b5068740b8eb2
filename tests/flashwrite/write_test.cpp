// Whole writes against the simulated target in virtual time: each chip's
// image reaches its flash, every outcome code comes from a fault of the
// target, and the time limits hold to the millisecond.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "flashwrite/outcomes.h"
#include "images/image.h"
#include "tests/flashwrite/rig.h"
#include "tests/support/srecord_text.h"

namespace kakikomi::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Data = std::map<uint32_t, Bytes>;

// The loaded bytes come back as one run from address 0 up to the end of the file's data, gaps
// included. A test can then add further records to the map before it hands the image to the rig.
Data ReadFixtureImage(const std::string& relative) {
  ImageState image;
  const LoadResult r = SetRomImage(image, FixturePath(relative));
  EXPECT_TRUE(r.ok) << r.reason;
  return {{0, Bytes(image.ImageBuffer.begin(), image.ImageBuffer.begin() + r.length)}};
}

// The last byte of the chip's writer program as the download sends it.
uint8_t WriterLastByte(Chip chip) {
  ImageState image;
  const std::string path = StandInWriter(RowOf(chip).writer_file);
  // The writer files of these chips are read by different loaders, so the same one has to be
  // chosen here as the write uses, or the bytes compared would not be those sent.
  LoadResult r = chip == Chip::H8_3048F   ? SetRamImage(image, path)
                 : chip == Chip::H8_3052F ? SetRamImage52(image, path)
                                          : SetRamImage67(image, path);
  EXPECT_TRUE(r.ok);
  // The index is one below the length, so the writer has to hold at least one byte.
  return image.ImageBuffer[static_cast<std::size_t>(r.length - 1)];
}

// The Noise setup and the 3067F's silence test count the download's bytes with this length, so
// that they can tell the moment its last byte goes out.
int WriterLength(Chip chip) {
  ImageState image;
  const std::string path = StandInWriter(RowOf(chip).writer_file);
  LoadResult r = chip == Chip::H8_3048F   ? SetRamImage(image, path)
                 : chip == Chip::H8_3052F ? SetRamImage52(image, path)
                                          : SetRamImage67(image, path);
  return r.length;
}

// The file is read anew at each call, so the text shows what the write has stored up to then.
std::string IniText(const Rig& rig) {
  std::ifstream in(rig.settings.IniPath);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The needle has to appear as one unbroken run in the order given. The tests use it for whole
// messages whose place in the traffic doesn't matter.
bool Contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Only the chip is set. The simulator's defaults stand for the rest, among them the 20 MHz clock
// that the tests rely on.
sim::Options SimFor(Chip chip) {
  sim::Options o;
  o.chip = chip;
  return o;
}

// ---------------------------------------------------------------------------
// Whole writes: the flash of the target ends up equal to the image.

class WholeWriteTest : public ::testing::TestWithParam<Chip> {};

// One image goes through each chip's whole dialogue: real data at the start, sixteen bytes that
// end exactly at the end of the flash, and two bytes just past it. The test then checks the flash,
// the port, the messages and the progress bar.
TEST_P(WholeWriteTest, FlashEqualsTheImage) {
  const Chip chip = GetParam();
  Rig rig(SimFor(chip));
  // The 3069F's dialogue first asks whether the stored clock is right. The operator has only the
  // answers queued here, so one Yes has to be ready before the run.
  if (chip == Chip::H8_3069F) rig.op.answers = {Answer::Yes};
  Data data = ReadFixtureImage("h8prog/blink.mot");
  const uint32_t flash = RowOf(chip).flash_size;
  // A record in the chip's last block, and one past the flash that must
  // never go out.
  data[flash - 16] = Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
                           0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};
  data[flash] = Bytes{0x55, 0x66};
  rig.SetImage(data);
  rig.Run();

  EXPECT_EQ(rig.result.code, SuccessCode(chip));
  EXPECT_TRUE(rig.result.success);
  EXPECT_EQ(std::string(rig.result.message), "書き込みが成功しました。");
  ASSERT_FALSE(rig.op.messages.empty());
  EXPECT_EQ(rig.op.messages.back().text, "書き込みが成功しました。");
  EXPECT_EQ(rig.op.messages.back().icon, Icon::None);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(rig.sim->target().Deviations().empty()) << rig.sim->target().Deviations().front();
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole flash images.
  EXPECT_TRUE(rig.sim->target().Flash() == rig.ExpectedFlash());
  EXPECT_FALSE(rig.sim->is_open());
  // This was recorded at the moment the outcome was told, while the line above looks at the port
  // after the run. Together they show that the port was closed first and not opened again.
  EXPECT_FALSE(rig.op.port_open_at_outcome);
  EXPECT_EQ(rig.sim->opens, rig.sim->closes);
  ASSERT_FALSE(rig.op.busy.empty());
  EXPECT_TRUE(rig.op.busy.front());
  EXPECT_FALSE(rig.op.busy.back());
  // SetRomImage stores the file it loads.
  EXPECT_NE(IniText(rig).find("FLASHFileName=" + rig.op.text1), std::string::npos);

  // The bar: one line per block at its place, red where a block went out.
  const bool older = chip == Chip::H8_3048F;
  // The 3048F has 2048 blocks of 64 bytes, and the others have 4096 of 32 or 128 bytes. The
  // spacing is halved where the count doubles, so the bar keeps its width: 2047 * 1.46 = 2988.62
  // and 4095 * 0.73 = 2989.35.
  const std::size_t blocks = older ? 2048 : 4096;
  ASSERT_EQ(rig.op.lines.size(), blocks);
  const float step = older ? 1.46f : 0.73f;
  EXPECT_FLOAT_EQ(rig.op.lines.back().x, static_cast<float>(blocks - 1) * step);
  EXPECT_NEAR(rig.op.lines.back().x, older ? 2988.62 : 2989.35, 0.01);
  EXPECT_EQ(rig.op.lines.front().colour, kRed);
  // The last block is red because of the sixteen bytes added at flash - 16. A line is drawn for
  // each block, sent or not, so the last line belongs to the last block.
  EXPECT_EQ(rig.op.lines.back().colour, kRed);
  if (!older) {
    EXPECT_NEAR(rig.op.lines[1000].x, 730.0, 0.01);
    // Block 1000 holds nothing but 0xFF in this image, so it is left out and its line is blue.
    EXPECT_EQ(rig.op.lines[1000].colour, kBlue);
  }
  // The chips with a writer program measure their clock and show it here. The 3069F's clock comes
  // from the settings or the operator, so nothing is shown.
  if (chip != Chip::H8_3069F) {
    ASSERT_EQ(rig.op.text3.size(), 1u);
    EXPECT_EQ(rig.op.text3[0], "20");  // 20 MHz target at 19200 bit/s
  } else {
    EXPECT_TRUE(rig.op.text3.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(AllChips, WholeWriteTest,
                         ::testing::Values(Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F,
                                           Chip::H8_3069F),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the caption has to keep to them and differ from chip to
                           // chip.
                           return std::string(RowOf(info.param).menu_caption);
                         });

// srec_cat's file for an input with no start address ends with the count of
// its data records and no end record: every chip writes it, with the load's
// warning handed on.
TEST(CountEndedFile, IsWrittenByEveryChip) {
  for (Chip chip : kAllChips) {
    SCOPED_TRACE(RowOf(chip).name);
    Rig rig(SimFor(chip));
    if (chip == Chip::H8_3069F) rig.op.answers = {Answer::Yes};
    rig.data = ReadFixtureImage("h8prog/blink.mot");
    rig.op.text1 = FixturePath("srec/blink_count_s28.mot");
    rig.Run();
    EXPECT_EQ(rig.result.code, SuccessCode(chip)) << rig.result.message;
    EXPECT_TRUE(rig.sim->target().Flash() == rig.ExpectedFlash());
    ASSERT_EQ(rig.op.loaded_warnings.size(), 1u);
    EXPECT_NE(rig.op.loaded_warnings[0].find("ends with the count of its 5 data records"),
              std::string::npos)
        << rig.op.loaded_warnings[0];
  }
}

// ---------------------------------------------------------------------------
// Every outcome code of every chip, each from a fault of the target.

using Tail = std::function<Bytes(Rig&)>;
// The bytes are copied into the function, since the argument is gone by the time a test calls it.
Tail Last(Bytes b) {
  return [b](Rig&) { return b; };
}
// The byte is looked up only when the test calls the function, because it depends on the chip of
// the rig that ran. It marks an end right after the download: the whole writer went out and
// nothing followed it.
Tail WriterEnd() {
  return [](Rig& rig) { return Bytes{WriterLastByte(rig.chip)}; };
}
// An empty tail is a claim of its own: OutcomeTest takes it to mean that the host sent no byte at
// all, not that the end of the traffic is left unchecked.
Tail Nothing() {
  return [](Rig&) { return Bytes{}; };
}

enum class Setup {
  None,
  RefuseFirstRate,
  NoRateMatches,
  WriterMissing,
  WriterMalformed,
  AllErased,
  OnlyOutsideFlash,  // checked as the front ends check it, before the write
  Noise,
  StandInOnARealLine,  // the stand-in writer, and a line that leads to no simulated board
  SumCheck,            // the write checks the boot program's sum afterwards
  Erase                // an erase of the chip, not a write
};

// One row drives one outcome: the chip, what goes wrong, and then the code, the text and the last
// bytes sent that have to follow. The tail proves that the host stopped at the step concerned and
// sent nothing after it.
struct FaultCase {
  const char* name;
  Chip chip;
  std::vector<std::string> faults;
  Setup setup;
  uint8_t code;
  const char* message;
  Tail tail;  // the last bytes the host sent
};

// GoogleTest prints a parameter with this operator. Without it a failing row would be shown as raw
// bytes instead of its name.
std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }

// The pattern image: 100 bytes (7a + 1) mod 256 at address 0.
uint8_t P(int a) { return static_cast<uint8_t>((a * 7 + 1) & 0xFF); }

// The pattern's 100 bytes make a block of 64 and a last one of 36, at addresses 64 to 99. The
// checksum is the low byte of the sum with its bits inverted: the sum is 4446, or 0x115E, and 0xFF
// - 0x5E = 0xA1.
uint8_t Checksum3048LastBlock() {
  int sum = 0;
  for (int a = 64; a < 100; ++a) sum += P(a);
  return static_cast<uint8_t>((0xFFFF - sum) % 256);
}

// This rebuilds the 3069F's only data message for the pattern: the command, address 0, the 100
// bytes and 0xFF up to 128. Only its checksum is returned, since that is the last byte the host
// sends before it waits for the reply.
Bytes ProgMessageEnd() {
  Bytes msg{0x50, 0, 0, 0, 0};
  for (int a = 0; a < 128; ++a) msg.push_back(a < 100 ? P(a) : 0xFF);
  return {MessageChecksum(msg)};
}

// Several codes share these texts, so only the code tells such ends apart. On the 3067F kNo
// belongs to codes 6, 8, 10, 12, 14, 16 and 18, and kErr to 4, 9, 11, 13, 15, 17 and 19.
constexpr const char* kNo = "H8から応答がありません。";
constexpr const char* kErr = "エラーが発生しました。もう一度最初からお願いします。";
constexpr const char* kGarbled = "書込みプログラムが通信中に化けました。88";

std::vector<FaultCase> Cases() {
  const Chip k48 = Chip::H8_3048F, k52 = Chip::H8_3052F, k67 = Chip::H8_3067F, k69 = Chip::H8_3069F;
  const Bytes header{0, 0, 0, 0, 0, 0, 0, 100};
  std::vector<FaultCase> v = {
      // 3048F
      {"48_rate_refused",
       k48,
       {},
       Setup::RefuseFirstRate,
       1,
       "通信ポートの設定に失敗しました。",
       Nothing()},
      {"48_no_answer", k48, {}, Setup::NoRateMatches, 2, "H8から応答がありません。", Last({0x00})},
      {"48_match_80", k48, {"match=wrong:80"}, Setup::None, 3, kErr, Last({0x00})},
      {"48_55_wrong", k48, {"55=wrong"}, Setup::None, 4, kErr, Last({0x55})},
      {"48_echo_short",
       k48,
       {"echo:0=silence", "echo:1=silence", "ready=silence"},
       Setup::None,
       5,
       "H8から応答がありません。88",
       WriterEnd()},
      // An altered echo of the download: the writer the target runs is not
      // the one sent, and nothing more goes out.
      {"48_echo_altered", k48, {"echo:5=wrong"}, Setup::None, 21, kGarbled, WriterEnd()},
      {"52_echo_of_the_length_altered",
       k52,
       {"echo=wrong"},
       Setup::None,
       24,
       kGarbled,
       WriterEnd()},
      {"67_echo_altered", k67, {"echo:40=wrong:00"}, Setup::None, 25, kGarbled, WriterEnd()},
      {"48_ready_silent",
       k48,
       {"ready=silence"},
       Setup::None,
       6,
       "H8から応答がありません。005",
       WriterEnd()},
      {"48_three_misses",
       k48,
       {"ready=silence"},
       Setup::Noise,
       7,
       "H8から応答がありません。006",
       WriterEnd()},
      {"48_clock_silent",
       k48,
       {"clock=silence"},
       Setup::None,
       8,
       "H8から応答がありません。0031",
       Last({'S'})},
      // A reply that gives 98 MHz: no board of these runs at it.
      {"48_clock_wrong",
       k48,
       {"clock=wrong"},
       Setup::None,
       22,
       "H8のクロックが範囲外です。0031",
       Last({'S'})},
      {"48_writestart_silent",
       k48,
       {"writestart=silence"},
       Setup::None,
       9,
       "H8から応答がありません。003",
       Last({'W', 0x00})},
      {"48_writestart_15",
       k48,
       {"writestart=wrong:000015"},
       Setup::None,
       10,
       "H8からの応答が正しくありません。003",
       Last({'W', 0x00})},
      {"48_blockreq_silent",
       k48,
       {"blockreq:1=silence"},
       Setup::None,
       11,
       "H8から応答がありません。010",
       Last({P(62), P(63)})},
      {"48_endreq_silent",
       k48,
       {"endreq=silence"},
       Setup::None,
       12,
       "H8から応答がありません。011",
       Last({P(98), P(99)})},
      {"48_end_silent",
       k48,
       {"end=silence"},
       Setup::None,
       13,
       "H8から応答がありません。012",
       Last({0x11, Checksum3048LastBlock()})},
      {"48_success",
       k48,
       {},
       Setup::None,
       14,
       "書き込みが成功しました。",
       Last({0x11, Checksum3048LastBlock()})},
      {"48_writer_missing",
       k48,
       {},
       Setup::WriterMissing,
       15,
       "書込みプログラム RAMWR48.MOT を読み込めません。",
       Last({0x55})},
      {"48_writer_is_stand_in",
       k48,
       {},
       Setup::StandInOnARealLine,
       24,
       "書込みプログラム RAMWR48.MOT はシミュレータ用の代用品です。",
       Last({0x55})},
      {"48_writer_malformed",
       k48,
       {},
       Setup::WriterMalformed,
       16,
       "書込みプログラム RAMWR48.MOT の内容が正しくありません。",
       Last({0x55})},
      {"48_blockreq_wrong",
       k48,
       {"blockreq=wrong:91"},
       Setup::None,
       17,
       "H8からの応答が正しくありません。010",
       Last(header)},
      {"48_endreq_wrong",
       k48,
       {"endreq=wrong"},
       Setup::None,
       18,
       "H8からの応答が正しくありません。011",
       Last({P(99)})},
      {"48_end_15",
       k48,
       {"end=wrong:15"},
       Setup::None,
       19,
       "H8からの応答が正しくありません。012",
       Last({0x11, Checksum3048LastBlock()})},
      {"48_all_erased",
       k48,
       {},
       Setup::AllErased,
       20,
       "書き込むデータがありません。",
       Last({'W', 0x00})},
      // 3052F
      {"52_only_outside_flash",
       k52,
       {},
       Setup::OnlyOutsideFlash,
       23,
       "書き込むデータがありません。",
       Nothing()},
      {"52_rate_refused",
       k52,
       {},
       Setup::RefuseFirstRate,
       1,
       "通信ポートの設定に失敗しました。",
       Nothing()},
      {"52_no_answer",
       k52,
       {},
       Setup::NoRateMatches,
       2,
       "H8から応答がありません。000",
       Last({0x00})},
      {"52_match_80",
       k52,
       {"match=wrong:80"},
       Setup::None,
       3,
       "エラーが発生しました。もう一度最初からお願いします。000",
       Last({0x00})},
      {"52_55_wrong",
       k52,
       {"55=wrong"},
       Setup::None,
       4,
       "エラーが発生しました。もう一度最初からお願いします。002",
       Last({0x55})},
      {"52_echo_short",
       k52,
       {"echo:0=silence", "echo:1=silence", "ready=silence"},
       Setup::None,
       5,
       "H8から応答がありません。88",
       WriterEnd()},
      {"52_ready_silent",
       k52,
       {"ready=silence"},
       Setup::None,
       6,
       "H8から応答がありません。005",
       WriterEnd()},
      {"52_three_misses",
       k52,
       {"ready=silence"},
       Setup::Noise,
       7,
       "H8から応答がありません。006",
       WriterEnd()},
      {"52_clock_silent",
       k52,
       {"clock=silence"},
       Setup::None,
       8,
       "H8から応答がありません。0031",
       Last({'S'})},
      {"52_prompt_silent",
       k52,
       {"blockprompt=silence"},
       Setup::None,
       9,
       "H8から応答がありません。100",
       Last({0x02, 0x99, 'W'})},
      {"52_prompt_wrong",
       k52,
       {"blockprompt=wrong"},
       Setup::None,
       10,
       "エラーが発生しました。もう一度最初からお願いします。100",
       Last({'W'})},
      {"52_Y_silent",
       k52,
       {"Y=silence"},
       Setup::None,
       11,
       "H8から応答がありません。101",
       Last({'Y'})},
      {"52_Y_wrong",
       k52,
       {"Y=wrong"},
       Setup::None,
       12,
       "エラーが発生しました。もう一度最初からお願いします。101",
       Last({'Y'})},
      {"52_blocknum_silent",
       k52,
       {"blocknum=silence"},
       Setup::None,
       13,
       "H8から応答がありません。102",
       Last({'Y', 0, 0})},
      {"52_blocknum_wrong",
       k52,
       {"blocknum=wrong"},
       Setup::None,
       14,
       "エラーが発生しました。もう一度最初からお願いします。102",
       Last({'Y', 0, 0})},
      {"52_data_silent",
       k52,
       {"data:5=silence"},
       Setup::None,
       15,
       "H8から応答がありません。110",
       Last({P(4), P(5)})},
      {"52_data_wrong",
       k52,
       {"data:5=wrong"},
       Setup::None,
       16,
       "エラーが発生しました。もう一度最初からお願いします。110",
       Last({P(4), P(5)})},
      {"52_final_silent",
       k52,
       {"blockprompt:1=silence"},
       Setup::None,
       17,
       "H8から応答がありません。",
       Last({0xFF, 'E'})},
      {"52_final_wrong",
       k52,
       {"blockprompt:1=wrong"},
       Setup::None,
       18,
       "エラーが発生しました。もう一度最初からお願いします。",
       Last({0xFF, 'E'})},
      {"52_success", k52, {}, Setup::None, 19, "書き込みが成功しました。", Last({'E', 'N'})},
      {"52_writer_missing",
       k52,
       {},
       Setup::WriterMissing,
       20,
       "書込みプログラム RAMWR52.MOT を読み込めません。",
       Last({0x55})},
      {"52_writer_is_stand_in",
       k52,
       {},
       Setup::StandInOnARealLine,
       26,
       "書込みプログラム RAMWR52.MOT はシミュレータ用の代用品です。",
       Last({0x55})},
      {"52_writer_malformed",
       k52,
       {},
       Setup::WriterMalformed,
       21,
       "書込みプログラム RAMWR52.MOT の内容が正しくありません。",
       Last({0x55})},
      {"52_clock_unfit",
       k52,
       {"clock=wrong:01"},
       Setup::None,
       22,
       "H8のクロックが範囲外です。0031",
       Last({'S'})},
      // 3067F
      {"67_only_outside_flash",
       k67,
       {},
       Setup::OnlyOutsideFlash,
       24,
       "書き込むデータがありません。",
       Nothing()},
      {"67_rate_refused",
       k67,
       {},
       Setup::RefuseFirstRate,
       1,
       "通信ポートの設定に失敗しました。",
       Nothing()},
      {"67_no_answer",
       k67,
       {},
       Setup::NoRateMatches,
       2,
       "H8から応答がありません。000",
       Last({0x00})},
      {"67_match_80",
       k67,
       {"match=wrong:80"},
       Setup::None,
       3,
       "エラーが発生しました。もう一度最初からお願いします。000",
       Last({0x00})},
      {"67_55_wrong", k67, {"55=wrong"}, Setup::None, 4, kErr, Last({0x55})},
      {"67_echo_short",
       k67,
       {"echo:0=silence", "echo:1=silence", "ready=silence"},
       Setup::None,
       5,
       "H8から応答がありません。88",
       WriterEnd()},
      {"67_ready_silent", k67, {"ready=silence"}, Setup::None, 6, kNo, WriterEnd()},
      {"67_clock_silent",
       k67,
       {"clock=silence"},
       Setup::None,
       7,
       "H8から応答がありません。0031",
       Last({'S'})},
      {"67_prompt_silent",
       k67,
       {"blockprompt=silence"},
       Setup::None,
       8,
       kNo,
       Last({0x06, 0x81, 'W'})},
      {"67_prompt_wrong", k67, {"blockprompt=wrong"}, Setup::None, 9, kErr, Last({'W'})},
      {"67_Y_silent", k67, {"Y=silence"}, Setup::None, 10, kNo, Last({'Y'})},
      {"67_Y_wrong", k67, {"Y=wrong"}, Setup::None, 11, kErr, Last({'Y'})},
      {"67_hi_silent", k67, {"blocknum=silence"}, Setup::None, 12, kNo, Last({'Y', 0x00})},
      {"67_hi_wrong", k67, {"blocknum=wrong"}, Setup::None, 13, kErr, Last({'Y', 0x00})},
      {"67_lo_silent", k67, {"blocknumlo=silence"}, Setup::None, 14, kNo, Last({'Y', 0x00, 0x00})},
      {"67_lo_wrong", k67, {"blocknumlo=wrong"}, Setup::None, 15, kErr, Last({'Y', 0x00, 0x00})},
      {"67_data_silent", k67, {"data:5=silence"}, Setup::None, 16, kNo, Last({P(4), P(5)})},
      {"67_data_wrong", k67, {"data:5=wrong"}, Setup::None, 17, kErr, Last({P(4), P(5)})},
      {"67_final_silent", k67, {"blockprompt:4=silence"}, Setup::None, 18, kNo, Last({0xFF, 'E'})},
      {"67_final_wrong", k67, {"blockprompt:4=wrong"}, Setup::None, 19, kErr, Last({0xFF, 'E'})},
      {"67_success", k67, {}, Setup::None, 20, "書き込みが成功しました。", Last({'E', 'N'})},
      {"67_writer_missing",
       k67,
       {},
       Setup::WriterMissing,
       21,
       "書込みプログラム RAMWR67.MOT を読み込めません。",
       Last({0x55})},
      {"67_writer_is_stand_in",
       k67,
       {},
       Setup::StandInOnARealLine,
       27,
       "書込みプログラム RAMWR67.MOT はシミュレータ用の代用品です。",
       Last({0x55})},
      {"67_writer_malformed",
       k67,
       {},
       Setup::WriterMalformed,
       22,
       "書込みプログラム RAMWR67.MOT の内容が正しくありません。",
       Last({0x55})},
      {"67_clock_unfit",
       k67,
       {"clock=wrong:40"},
       Setup::None,
       23,
       "H8のクロックが範囲外です。0031",
       Last({'S'})},
      // 3069F
      {"69_no_answer",
       k69,
       {},
       Setup::NoRateMatches,
       1,
       "H8から応答がありません。000",
       Last({0x00})},
      {"69_match_80",
       k69,
       {"match=wrong:80"},
       Setup::None,
       2,
       "エラーが発生しました。もう一度最初からお願いします。001",
       Last({0x00})},
      {"69_55_AA",
       k69,
       {"55=wrong:AA"},
       Setup::None,
       3,
       "エラーが発生しました。もう一度最初からお願いします。002",
       Last({0x55})},
      {"69_device_silent",
       k69,
       {"device=silence"},
       Setup::None,
       4,
       "H8から応答がありません。199",
       Last({0x30, 0x31, 0x2A})},
      {"69_device_wrong",
       k69,
       {"device=wrong"},
       Setup::None,
       5,
       "エラーが発生しました。もう一度最初からお願いします。199",
       Last({0x30, 0x31, 0x2A})},
      {"69_clockmode_silent",
       k69,
       {"clockmode=silence"},
       Setup::None,
       6,
       "H8から応答がありません。198",
       Last({0x11, 0x01, 0x00, 0xEE})},
      {"69_clockmode_wrong",
       k69,
       {"clockmode=wrong"},
       Setup::None,
       7,
       "エラーが発生しました。もう一度最初からお願いします。198",
       Last({0xEE})},
      {"69_bitrate_silent",
       k69,
       {"bitrate=silence"},
       Setup::None,
       8,
       "H8から応答がありません。197",
       Last({0x3F, 0x07, 0x00, 0xC0, 0x09, 0xC4, 0x01, 0x01, 0x01, 0x2A})},
      {"69_bitrate_wrong",
       k69,
       {"bitrate=wrong"},
       Setup::None,
       9,
       "エラーが発生しました。もう一度最初からお願いします。197",
       Last({0x01, 0x2A})},
      {"69_confirm_silent",
       k69,
       {"confirm=silence"},
       Setup::None,
       10,
       "H8から応答がありません。196",
       Last({0x2A, 0x06})},
      {"69_confirm_wrong",
       k69,
       {"confirm=wrong"},
       Setup::None,
       11,
       "エラーが発生しました。もう一度最初からお願いします。196",
       Last({0x06})},
      {"69_progstate_silent",
       k69,
       {"progstate=silence"},
       Setup::None,
       12,
       "H8から応答がありません。100",
       Last({0x06, 0x40})},
      {"69_progstate_wrong",
       k69,
       {"progstate=wrong"},
       Setup::None,
       13,
       "エラーが発生しました。もう一度最初からお願いします。101",
       Last({0x40})},
      {"69_progsel_silent",
       k69,
       {"progsel=silence"},
       Setup::None,
       14,
       "H8から応答がありません。102",
       Last({0x40, 0x43})},
      {"69_progsel_wrong",
       k69,
       {"progsel=wrong"},
       Setup::None,
       15,
       "エラーが発生しました。もう一度最初からお願いします。102",
       Last({0x43})},
      {"69_prog_silent",
       k69,
       {"prog=silence"},
       Setup::None,
       16,
       "H8から応答がありません。110",
       [](Rig&) { return ProgMessageEnd(); }},
      {"69_prog_wrong",
       k69,
       {"prog=wrong"},
       Setup::None,
       17,
       "エラーが発生しました。もう一度最初からお願いします。110",
       [](Rig&) { return ProgMessageEnd(); }},
      {"69_progend_silent",
       k69,
       {"progend=silence"},
       Setup::None,
       18,
       "H8から応答がありません。999",
       Last({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4})},
      {"69_progend_wrong",
       k69,
       {"progend=wrong"},
       Setup::None,
       19,
       "エラーが発生しました。もう一度最初からお願いします。999",
       Last({0xB4})},
      {"69_success",
       k69,
       {},
       Setup::None,
       20,
       "書き込みが成功しました。",
       Last({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4})},
      {"69_only_outside_flash",
       k69,
       {},
       Setup::OnlyOutsideFlash,
       22,
       "書き込むデータがありません。",
       Nothing()},
      // The sum differs; the written block is read back to find where.
      {"69_sum_differs",
       k69,
       {"sum=flip:3"},
       Setup::SumCheck,
       21,
       "書き込んだ内容が一致しません。",
       Last({0x4B, 0x52, 0x09, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x24})},
      // An erase's own ends: the 3048F's one byte of 0xFF and its checksum,
      // the others' 'N' after 'W', the 3069F's blank check.
      {"48_erased",
       k48,
       {},
       Setup::Erase,
       23,
       "消去が成功しました。",
       Last({0x11, 0xFF, 0x11, 0x00})},
      {"52_erased", k52, {}, Setup::Erase, 25, "消去が成功しました。", Last({'W', 'N'})},
      {"67_erased", k67, {}, Setup::Erase, 26, "消去が成功しました。", Last({'W', 'N'})},
      {"69_erased", k69, {}, Setup::Erase, 23, "消去が成功しました。", Last({0xB4, 0x4D})},
      {"69_blank_silent",
       k69,
       {"blank=silence"},
       Setup::Erase,
       24,
       "ブランク・チェックに応答がありません。",
       Last({0xB4, 0x4D})},
      {"69_blank_wrong",
       k69,
       {"blank=wrong:33"},
       Setup::Erase,
       25,
       "ブランク・チェックの応答が正しくありません。",
       Last({0xB4, 0x4D})},
      {"69_not_blank",
       k69,
       {"blank=wrong:CD52"},
       Setup::Erase,
       26,
       "消去後のフラッシュが空ではありません。",
       Last({0xB4, 0x4D})},
  };
  return v;
}

class OutcomeTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(OutcomeTest, CodeMessageNothingMoreSentPortClosed) {
  const FaultCase& c = GetParam();
  RigOptions o;
  o.sim = SimFor(c.chip);
  for (const std::string& f : c.faults) {
    sim::Fault fault;
    std::string error;
    ASSERT_TRUE(sim::ParseFault(f, &fault, &error)) << f << ": " << error;
    o.sim.faults.push_back(fault);
  }
  if (c.setup == Setup::NoRateMatches) o.sim.rates = {38400};
  o.noisy = c.setup == Setup::RefuseFirstRate || c.setup == Setup::Noise ||
            c.setup == Setup::StandInOnARealLine;
  Rig rig(o);
  if (c.setup == Setup::StandInOnARealLine) rig.noise->simulated = false;
  if (c.chip == Chip::H8_3069F) rig.op.answers = {Answer::Yes};
  if (c.setup == Setup::AllErased) {
    rig.SetImage(Data{{0, Bytes(64, 0xFF)}});
  } else if (c.setup == Setup::OnlyOutsideFlash) {
    rig.SetImage(Data{{RowOf(c.chip).flash_size, Bytes(16, 0x5A)}});
  } else {
    rig.SetImage(PatternImage());
  }
  if (c.setup == Setup::RefuseFirstRate) rig.noise->refuse_rates = {19200};
  if (c.setup == Setup::SumCheck) rig.mode = {.verify = Verify::Sum};
  const std::string writer = (rig.dir / std::string(RowOf(c.chip).writer_file)).string();
  if (c.setup == Setup::WriterMissing) std::filesystem::remove(writer);
  if (c.setup == Setup::WriterMalformed)
    std::ofstream(writer, std::ios::trunc) << "S1 this is no S-record\n";
  if (c.setup == Setup::Noise) {
    // Bytes other than 0xAA after the download, read one after another.
    const int n = WriterLength(c.chip);
    auto seen_55 = std::make_shared<bool>(false);
    auto after = std::make_shared<int>(0);
    rig.noise->on_write = [n, seen_55, after](NoisyLine& line, const uint8_t* d, int count) {
      if (!*seen_55) {
        *seen_55 = count == 1 && d[0] == 0x55;
        return;
      }
      *after += count;
      if (*after == n + 2) {
        const int64_t x = line.clock().NowMicros();
        line.Inject(x + 10'500'000, {0x33});
        line.Inject(x + 12'300'000, {0x34});
      }
    };
  }
  if (c.setup == Setup::OnlyOutsideFlash) {
    rig.CheckThenRun();
  } else if (c.setup == Setup::Erase) {
    rig.result = rig.writer->Erase(rig.Request(), rig.op);
  } else {
    rig.Run();
  }

  EXPECT_EQ(rig.result.code, c.code);
  for (const auto& d : rig.sim->target().Deviations()) ADD_FAILURE() << "deviation: " << d;
  EXPECT_EQ(rig.result.success,
            c.code == SuccessCode(c.chip) || c.code == CodeAt(c.chip, Step::Erased));
  EXPECT_EQ(std::string(rig.result.message), c.message);
  EXPECT_EQ(OutcomeMessage(c.chip, c.code), c.message);
  ASSERT_FALSE(rig.op.messages.empty());
  EXPECT_EQ(rig.op.messages.back().text, c.message);
  EXPECT_EQ(rig.op.messages.back().buttons, Buttons::Ok);
  EXPECT_EQ(rig.op.messages.back().icon, Icon::None);
  EXPECT_EQ(rig.op.outcomes, 1);
  // Closed before the message is shown, and nothing left open.
  EXPECT_FALSE(rig.op.port_open_at_outcome);
  EXPECT_FALSE(rig.sim->is_open());
  EXPECT_EQ(rig.sim->opens, rig.sim->closes);
  if (c.setup == Setup::OnlyOutsideFlash) {
    EXPECT_EQ(rig.sim->opens, 0);
    EXPECT_TRUE(rig.op.busy.empty()) << "ended before the write began";
  } else {
    EXPECT_FALSE(rig.op.busy.back());
  }

  const Bytes sent = rig.HostBytes();
  const Bytes tail = c.tail(rig);
  if (tail.empty()) {
    EXPECT_TRUE(sent.empty()) << sent.size() << " bytes sent";
  } else {
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(Bytes(sent.end() - static_cast<std::ptrdiff_t>(tail.size()), sent.end()), tail);
  }
}

// The row's name becomes the test's name, so the names have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryCode, OutcomeTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The clock the writer's reply gives, at the edges of the range every
// writer chip runs at (2 to 25 MHz): inside, the write goes on; outside, it
// ends before the clock (or a timing value) goes out.
TEST(ClockRange, RepliesOutsideTwoToTwentyFiveMegahertzEndTheWrite) {
  struct Case {
    double board_mhz;
    int measured;  // what 19200 bit/s and the board's reply make of it
    bool written;
  };
  // At 19200 bit/s the clock is seen in steps of 0.6144 MHz. A board at 1.5 MHz lies between
  // 1.2288 and 1.8432, and the lower step shows as 1, below the range. The rows at 2 and 25 are
  // the last ones inside it on either side.
  const Case cases[] = {
      // clang-format off
      {.board_mhz = 1.5, .measured = 1,  .written = false},
      {.board_mhz = 2.0, .measured = 2,  .written = true},
      {.board_mhz = 25.0, .measured = 25, .written = true},
      {.board_mhz = 26.0, .measured = 26, .written = false},
      {.board_mhz = 30.0, .measured = 30, .written = false},
      // clang-format on
  };
  for (Chip chip : {Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(RowOf(chip).name) + " at " + std::to_string(c.board_mhz) + " MHz");
      sim::Options o = SimFor(chip);
      o.clock_mhz = c.board_mhz;
      Rig rig(o);
      rig.SetImage(PatternImage());
      rig.Run();
      // The measured clock is shown before its range is judged, so the operator sees the value
      // that ended the write. The check stops the test, since the rest means little if the
      // measurement is off.
      ASSERT_EQ(rig.op.text3, std::vector<std::string>{std::to_string(c.measured)});
      EXPECT_EQ(rig.result.success, c.written) << rig.result.message;
      if (!c.written) {
        EXPECT_EQ(rig.result.at, Step::ClockOutOfRange);
        EXPECT_EQ(rig.HostBytes().back(), 'S') << "nothing goes out after the clock query";
      }
    }
  }
}

TEST(OutcomeTable, EveryCodeOfEveryChipIsDriven) {
  // The table above must reach each code a chip can end with.
  for (Chip chip : {Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F, Chip::H8_3069F}) {
    std::vector<uint8_t> driven;
    for (const FaultCase& c : Cases()) {
      if (c.chip == chip) driven.push_back(c.code);
    }
    // The rows are grouped by topic and not by code, so they are sorted before the comparison.
    std::sort(driven.begin(), driven.end());
    std::vector<uint8_t> codes = OutcomeCodes(chip);
    if (chip == Chip::H8_3067F) {
      // Code 7 of the boot stage is the clock query's here.
      EXPECT_EQ(std::count(driven.begin(), driven.end(), 7), 1);
    }
    // Comparing whole lists also catches a code driven twice and a row whose code the chip does
    // not have.
    EXPECT_EQ(driven, codes) << RowOf(chip).name;
  }
}

}  // namespace
}  // namespace kakikomi::test

namespace kakikomi::test {
namespace {

// ---------------------------------------------------------------------------
// Edges of the boot-mode entry.

TEST(BootEntry, TargetAtNineThousandSixHundredGetsASecondAtNineteenThousandFirst) {
  sim::Options o = SimFor(Chip::H8_3052F);
  // The board stays silent at 19200 bit/s and answers at 9600, so the host has to spend its full
  // second on the first rate and then move on.
  o.rates = {9600};
  Rig rig(o);
  rig.SetImage(PatternImage());
  rig.Run();
  EXPECT_EQ(rig.result.code, 19);
  // The line has to stay at the rate that matched, since the rest of the dialogue runs at it.
  EXPECT_EQ(rig.sim->frame().rate, 9600u);
  // N = 64 at 9600 bit/s: 19.968 MHz shows as 20, and the writer saw the
  // timing bytes 20, 15, 98, 165, 0x02, 0x99 (it records any other).
  ASSERT_EQ(rig.op.text3.size(), 1u);
  EXPECT_EQ(rig.op.text3[0], "20");
  EXPECT_TRUE(rig.sim->target().Deviations().empty());
  // The clock and the five timing bytes have to follow the 'S' in one run, with the 'W' that
  // starts the blocks right behind them.
  EXPECT_TRUE(Contains(rig.HostBytes(), {'S', 20, 15, 98, 165, 0x02, 0x99, 'W'}));
  // The first 0x55 tells when the matching ended. The value stays -1 if none was sent, and the
  // lower limit below then fails.
  int64_t first_55 = -1;
  for (const auto& e : rig.sim->target().Transcript()) {
    if (e.from_host && e.byte == 0x55) {
      first_55 = e.at_us;
      break;
    }
  }
  // The lower limit is the whole second spent at 19200 bit/s. The 200 ms above it are room for the
  // match at 9600.
  EXPECT_GE(first_55, 1'000'000);
  EXPECT_LT(first_55, 1'200'000);
}

TEST(BootEntry, NoTargetCostsThreeSecondsOfZeros) {
  sim::Options o = SimFor(Chip::H8_3048F);
  o.rates = {38400};
  Rig rig(o);
  rig.SetImage(PatternImage());
  rig.Run();
  EXPECT_EQ(rig.result.code, 2);
  // The virtual clock starts at 0, so its reading is the length of the write: three rates of one
  // second each, with less than 10 ms lost around them.
  EXPECT_GE(rig.clock.NowMicros(), 3'000'000);
  EXPECT_LT(rig.clock.NowMicros(), 3'010'000);
  // A byte takes ten bit times on the line, so a second holds 1920 zeros at 19200 bit/s, 960 at
  // 9600 and 480 at 4800. The limit on the count is a little below that sum and fails if the host
  // pauses between the zeros.
  const Bytes sent = rig.HostBytes();
  EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](uint8_t b) { return b == 0; }));
  // Back to back for a second at each rate: 19200, 9600, 4800 bit/s.
  EXPECT_GT(sent.size(), 1900u + 950u + 470u);
}

TEST(BootEntry, ZeroFollowedByFurtherBytesIsAnAnswer) {
  sim::Options o = SimFor(Chip::H8_3048F);
  sim::Fault f;
  std::string error;
  // This fault adds 0x12 and 0x34 behind the board's proper answer, while match=wrong:80 replaces
  // the answer and ends with code 3. Only the first byte of the reply decides whether the rate
  // matched.
  ASSERT_TRUE(sim::ParseFault("match=garbage:1234", &f, &error)) << error;
  o.faults = {f};
  Rig rig(o);
  rig.SetImage(PatternImage());
  rig.Run();
  EXPECT_EQ(rig.result.code, 14);
  EXPECT_TRUE(rig.sim->target().Flash() == rig.ExpectedFlash());
}

TEST(BootEntry, ReadyByteFoundOneSecondAfterAMiss) {
  // The ready byte comes half a second after the ten-second wait gave up:
  // the pause before the next read lets it in.
  for (Chip chip : {Chip::H8_3048F, Chip::H8_3052F}) {
    sim::Options o = SimFor(chip);
    sim::Fault f;
    std::string error;
    // A delay of 10.5 s falls after the first wait of ten seconds but before the next read, so the
    // first read has to miss and the second has to find the byte.
    ASSERT_TRUE(sim::ParseFault("ready=delay:10500", &f, &error)) << error;
    o.faults = {f};
    Rig rig(o);
    rig.SetImage(PatternImage());
    rig.Run();
    EXPECT_EQ(rig.result.code, SuccessCode(chip)) << RowOf(chip).name;
  }
}

// The timer turns to negative values every 49.7 days; a matching loop that
// spans the turn still gives each rate its whole second (1.5 s on the 3069F).
TEST(BootEntry, MatchingAcrossTheTimersTurn) {
  // An empty list of rates leaves the board unrestricted. The turn is placed in the first, the
  // second or the third second of the matching, because each rate measures its own start and end
  // on the timer.
  struct Case {
    Chip chip;
    std::vector<uint32_t> rates;  // the rates the target answers at
    int64_t turn_after_ms;        // from the start of the write
    uint8_t code;
    int64_t ends_after_ms;  // -1: not checked
  } cases[] = {
      {Chip::H8_3048F, {}, 300, SuccessCode(Chip::H8_3048F), -1},
      {Chip::H8_3048F, {9600}, 1300, SuccessCode(Chip::H8_3048F), -1},
      {Chip::H8_3052F, {}, 300, SuccessCode(Chip::H8_3052F), -1},
      {Chip::H8_3067F, {9600}, 700, SuccessCode(Chip::H8_3067F), -1},
      {Chip::H8_3069F, {}, 300, SuccessCode(Chip::H8_3069F), -1},
      // No target: three whole seconds of zeros, the turn in the second or
      // at the last millisecond of the third.
      {Chip::H8_3048F, {38400}, 1500, 2, 3000},
      {Chip::H8_3048F, {38400}, 2999, 2, 3000},
  };
  for (const Case& c : cases) {
    RigOptions o;
    o.sim = SimFor(c.chip);
    o.sim.rates = c.rates;
    // The timer starts so that it passes INT32_MAX exactly turn_after_ms into the write. For 300
    // ms it starts at 2147483348. The sum is made in 64 bits, since INT32_MAX + 1 would overflow
    // an int.
    o.timer_offset_ms = int64_t{INT32_MAX} + 1 - c.turn_after_ms;
    Rig rig(o);
    if (c.chip == Chip::H8_3069F) rig.op.answers = {Answer::Yes};
    rig.SetImage(PatternImage());
    rig.Run();
    const std::string what =
        std::string(RowOf(c.chip).name) + " turn at " + std::to_string(c.turn_after_ms) + " ms";
    EXPECT_EQ(rig.result.code, c.code) << what;
    // Where an end is given there is no board to write to, and the length of the matching is
    // checked instead. A difference taken wrongly across the turn would cut a rate short or
    // stretch it past the 10 ms of room.
    if (c.ends_after_ms >= 0) {
      EXPECT_GE(rig.clock.NowMicros(), c.ends_after_ms * 1000) << what;
      EXPECT_LT(rig.clock.NowMicros(), (c.ends_after_ms + 10) * 1000) << what;
    } else {
      EXPECT_TRUE(rig.sim->target().Flash() == rig.ExpectedFlash()) << what;
    }
  }
}

// A writer program larger than the system's own input buffer (4095 bytes on
// Linux) is echoed whole: the count waits for all of it, not for what the
// system holds at once.
TEST(BootEntry, WriterLargerThanTheSystemsInputBufferIsEchoedWhole) {
  // With the two length bytes in front, a writer of 4093 bytes gives 4095 echoes and just fills
  // such a buffer. The other two lengths go beyond it.
  for (int length : {4093, 5000, 6000}) {
    sim::Options o = SimFor(Chip::H8_3052F);
    Rig rig(o);
    ImageState loaded;
    const LoadResult r = SetRamImage52(loaded, StandInWriter("RAMWR52.MOT"));
    ASSERT_TRUE(r.ok);
    Bytes writer(loaded.ImageBuffer.begin(), loaded.ImageBuffer.begin() + r.length);
    writer.resize(static_cast<std::size_t>(length), 0x00);
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the write loads it. The records start at the chip's writer base, where its
    // loader expects them.
    std::ofstream(rig.dir / "RAMWR52.MOT", std::ios::binary)
        << SRecordFile(Data{{RowOf(Chip::H8_3052F).writer_base, writer}});
    rig.SetImage(PatternImage());
    rig.Run();
    EXPECT_EQ(rig.result.code, SuccessCode(Chip::H8_3052F)) << length << " bytes";
    // The board has to hold the whole padded program, so no byte was lost or doubled while the
    // echoes were counted.
    EXPECT_EQ(rig.sim->target().WriterImage(), writer) << length << " bytes";
    EXPECT_TRUE(rig.sim->target().Flash() == rig.ExpectedFlash()) << length << " bytes";
  }
}

// Noise every half second from 10.5 s after the download to `until_ms`.
std::vector<int64_t> NoiseEveryHalfSecond(int64_t until_ms) {
  std::vector<int64_t> at;
  for (int64_t ms = 10'500; ms <= until_ms; ms += 500) at.push_back(ms);
  return at;
}

// The 3067F reads the ready byte again and again until 1.5 s pass with
// nothing arriving, or 15 s have passed since the download (the longest the
// 3048F's and 3052F's writers may take to their ready byte); a 3048F would
// have stopped at the third miss.
TEST(BootEntry, H8_3067FReadsUntilASecondAndAHalfOfSilenceOrFifteenSeconds) {
  struct Case {
    std::vector<int64_t> noise_ms;  // after the download's last byte
    bool ready_after;               // 0xAA 1 s after the last noise byte
    uint8_t code;
    int64_t ends_after_ms;  // the outcome, counted from the download's end
  } cases[] = {
      {{10'500, 11'500, 12'500, 13'500}, true, 20, -1},
      {{10'500, 11'500, 12'500, 13'500}, false, 6, 15'000},
      {{10'500, 11'900}, false, 6, 13'400},
      // A line that never stops bringing other bytes ends at the limit.
      {NoiseEveryHalfSecond(600'000), false, 6, 15'000},
      {NoiseEveryHalfSecond(600'000), true, 6, 15'000},
      // Other bytes before the ready byte within the limit are read past.
      {NoiseEveryHalfSecond(13'500), true, 20, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.noise_ms.size()) + " noise bytes");
    RigOptions o;
    o.sim = SimFor(Chip::H8_3067F);
    sim::Fault f;
    std::string error;
    ASSERT_TRUE(sim::ParseFault("ready=silence", &f, &error));
    o.sim.faults = {f};
    o.noisy = true;
    Rig rig(o);
    rig.SetImage(PatternImage());
    const int n = WriterLength(Chip::H8_3067F);
    auto seen_55 = std::make_shared<bool>(false);
    auto after = std::make_shared<int>(0);
    auto end_at = std::make_shared<int64_t>(-1);
    rig.noise->on_write = [&, n, seen_55, after, end_at](NoisyLine& line, const uint8_t* d,
                                                         int count) {
      if (!*seen_55) {
        *seen_55 = count == 1 && d[0] == 0x55;
        return;
      }
      *after += count;
      if (*after != n + 2) return;
      const int64_t x = line.clock().NowMicros();
      *end_at = x;
      for (int64_t ms : c.noise_ms) line.Inject(x + ms * 1000, {0x33});
      if (c.ready_after) line.Inject(x + (c.noise_ms.back() + 1000) * 1000, {0xAA});
    };
    rig.Run();
    EXPECT_EQ(rig.result.code, c.code);
    if (c.code == 6) {
      EXPECT_EQ(HintOf(rig.result, std::nullopt).id, HintId::WriterNotStarted);
    }
    if (c.ends_after_ms >= 0) {
      ASSERT_GE(*end_at, 0);
      const int64_t took = rig.clock.NowMicros() - *end_at;
      EXPECT_GE(took, c.ends_after_ms * 1000);
      EXPECT_LT(took, (c.ends_after_ms + 20) * 1000);
    }
  }
}

// ---------------------------------------------------------------------------
// Edges of the 3048F's blocks.

TEST(Blocks3048, PauseOnlyBetweenWholeBlocks) {
  // The image ends exactly at the end of the first block, or one byte into the second. Only the
  // second case has a further block to pause for.
  struct Case {
    int last;          // address of the image's last byte that is not 0xFF
    bool pause_after;  // a 100 ms pause after the first block
  } cases[] = {{63, false}, {64, true}};
  for (const Case& c : cases) {
    Rig rig(SimFor(Chip::H8_3048F));
    // The bytes before the last are 0xFF, so the length announced rests on the single byte 0x42 at
    // the end.
    Bytes bytes(static_cast<std::size_t>(c.last + 1), 0xFF);
    bytes.back() = 0x42;
    rig.SetImage({{0, bytes}});
    rig.Run();
    ASSERT_EQ(rig.result.code, 14);
    EXPECT_TRUE(rig.sim->target().Flash() == rig.ExpectedFlash());
    // The header announces M = last + 1.
    const uint8_t m = static_cast<uint8_t>(c.last + 1);
    EXPECT_TRUE(Contains(rig.HostBytes(), {0, 0, 0, 0, 0, 0, 0, m}));
    // The host byte after the 64th data byte: its gap tells the pause.
    const auto& t = rig.sim->target().Transcript();
    // These times run parallel to HostBytes(), one for each byte the host sent. An index found in
    // the bytes is therefore used in the times below.
    std::vector<int64_t> host_times;
    for (const auto& e : t) {
      if (e.from_host) host_times.push_back(e.at_us);
    }
    std::size_t header_end = 0;
    const Bytes sent = rig.HostBytes();
    const Bytes header{0, 0, 0, 0, 0, 0, 0, m};
    // The search gives the start of the header, and 8 more is the place just after it. That place
    // holds the 0x11, so data byte k is at header_end + 1 + k.
    header_end = static_cast<std::size_t>(
        std::search(sent.begin(), sent.end(), header.begin(), header.end()) - sent.begin() + 8);
    // header, 0x11, 64 data bytes: the 64th is at header_end + 64.
    const std::size_t byte63 = header_end + 64;
    // Some byte has to follow the 64th data byte, or there would be no gap to measure.
    ASSERT_LT(byte63 + 1, host_times.size());
    const int64_t gap = host_times[byte63 + 1] - host_times[byte63];
    if (c.pause_after) {
      // The pause is part of the gap, and the time of the byte itself comes on top, so only a
      // lower limit is given.
      EXPECT_GE(gap, 100'000) << c.last;
    } else {
      EXPECT_LT(gap, 100'000) << c.last;
    }
  }
}

TEST(Blocks3048, HeaderAnnouncesTheUsedLengthInsideTheFlash) {
  // Data past the first 128 KB are left out; announced, the writer would
  // wait for them after the 2048th block and the write would end silent.
  struct Case {
    const char* name;
    std::map<uint32_t, Bytes> data;
    Bytes length;  // the header's last four bytes
  } cases[] = {
      {"two_stray_bytes_at_128k",
       {{0x100, Bytes(16, 0x42)}, {0x20000, Bytes{0x12, 0x34}}},
       {0x00, 0x00, 0x01, 0x10}},
      {"the_last_byte_of_the_flash_and_past_it",
       {{0x1FFFF, Bytes{0x42}}, {0x20000, Bytes(16, 0x34)}},
       {0x00, 0x02, 0x00, 0x00}},
      {"a_record_across_the_end", {{0x1FFF0, Bytes(32, 0x34)}}, {0x00, 0x02, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(SimFor(Chip::H8_3048F));
    rig.SetImage(c.data);
    rig.Run();
    ASSERT_EQ(rig.result.code, 14) << rig.result.message;
    Bytes header{0, 0, 0, 0};
    header.insert(header.end(), c.length.begin(), c.length.end());
    EXPECT_TRUE(Contains(rig.HostBytes(), header));
    EXPECT_TRUE(rig.sim->target().Flash() == rig.ExpectedFlash());
  }
}

TEST(Blocks3048, FinalRepliesThatCountAsSuccess) {
  // The write accepts each of these as the final reply. The row 48_end_15 in the table above shows
  // that 0x15 is not accepted.
  for (uint8_t reply : {0x06, 0x07, 0x30}) {
    sim::Options o = SimFor(Chip::H8_3048F);
    o.final_reply = reply;
    Rig rig(o);
    rig.SetImage(PatternImage());
    rig.Run();
    EXPECT_EQ(rig.result.code, 14) << int(reply);
    // The pattern makes two blocks, so the 100 ms pause between them is part of the data's time.
    // The last text therefore has to be a number above 100.
    ASSERT_EQ(rig.op.text2.size(), 2u);
    // The timer reading first, the data's milliseconds last.
    EXPECT_GT(std::stoll(rig.op.text2.back()), 100);
  }
}

// The limit for the final reply lies between the two delays: after 1.3 s it is still taken, and
// after 1.6 s the write has ended with the code of a silent board.
TEST(Blocks3048, FinalReplyPastTheDeadlineOfTheEndRequest) {
  struct Case {
    int delay_ms;
    uint8_t code;
  } cases[] = {{1300, 14}, {1600, 13}};
  for (const Case& c : cases) {
    sim::Options o = SimFor(Chip::H8_3048F);
    sim::Fault f;
    std::string error;
    ASSERT_TRUE(sim::ParseFault("end=delay:" + std::to_string(c.delay_ms), &f, &error));
    o.faults = {f};
    Rig rig(o);
    rig.SetImage(PatternImage());
    rig.Run();
    EXPECT_EQ(rig.result.code, c.code) << c.delay_ms;
  }
}

// ---------------------------------------------------------------------------
// Erased blocks are left out.

TEST(ErasedBlocks, AnAllErasedImageSendsOnlyTheEnd) {
  // An image of 0xFF alone runs through the whole dialogue on these chips and ends as a success.
  // The 3048F is not among them, since it ends such a write with code 20, a failure.
  struct Case {
    Chip chip;
    Bytes after_start;  // what the host sends once the blocks begin
    uint8_t code;
  } cases[] = {
      {Chip::H8_3052F, {'W', 'N'}, 19},
      {Chip::H8_3067F, {'W', 'N'}, 20},
      {Chip::H8_3069F, {0x43, 0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}, 20},
  };
  for (const Case& c : cases) {
    Rig rig(SimFor(c.chip));
    // Only the 3069F uses this answer. The other chips ask nothing.
    rig.op.answers = {Answer::Yes};
    rig.SetImage({{0x100, Bytes(300, 0xFF)}});
    rig.Run();
    EXPECT_EQ(rig.result.code, c.code);
    // A line is drawn for each block even though none goes out, so the bar is complete and wholly
    // blue.
    ASSERT_EQ(rig.op.lines.size(), 4096u);
    EXPECT_TRUE(std::all_of(rig.op.lines.begin(), rig.op.lines.end(),
                            [](const TestOperator::Line& l) { return l.colour == kBlue; }));
    const Bytes sent = rig.HostBytes();
    ASSERT_GE(sent.size(), c.after_start.size());
    // The end of the programming follows its start directly: 'N' right after 'W', or the 3069F's
    // end message right after 0x43. A block sent in between would break the run.
    EXPECT_EQ(Bytes(sent.end() - static_cast<std::ptrdiff_t>(c.after_start.size()), sent.end()),
              c.after_start);
  }
}

TEST(ErasedBlocks, ABlockWithOneByteSetGoesOutWhole) {
  for (Chip chip : {Chip::H8_3052F, Chip::H8_3067F, Chip::H8_3069F}) {
    Rig rig(SimFor(chip));
    rig.op.answers = {Answer::Yes};
    // The block size decides the address of block 300. With 128 bytes it spans 0x9600 to 0x967F,
    // and with 32 bytes 0x2580 to 0x259F.
    const int size = chip == Chip::H8_3067F ? 32 : 128;
    // Only the last byte of block 300 differs from 0xFF.
    rig.SetImage({{static_cast<uint32_t>(300 * size + size - 1), Bytes{0x00}}});
    rig.Run();
    EXPECT_EQ(rig.result.code, SuccessCode(chip));
    EXPECT_TRUE(rig.sim->target().Flash() == rig.ExpectedFlash());
    EXPECT_TRUE(rig.sim->target().Deviations().empty());
    // Exactly one line may be red, and it has to be number 300. A count alone would miss a block
    // sent to the wrong place.
    int red = 0;
    for (const auto& l : rig.op.lines) red += l.colour == kRed ? 1 : 0;
    EXPECT_EQ(red, 1);
    EXPECT_EQ(rig.op.lines[300].colour, kRed);
    const Bytes sent = rig.HostBytes();
    if (chip == Chip::H8_3069F) {
      // The block's address 300 * 128 = 0x9600 stands in the message, high byte first, and is
      // followed by all 128 bytes: 127 of 0xFF, then the one that differs.
      Bytes msg{0x50, 0x00, 0x00, 0x96, 0x00};
      msg.insert(msg.end(), 127, 0xFF);
      msg.push_back(0x00);
      EXPECT_TRUE(Contains(sent, msg));
    } else {
      // The block number 300 goes out as 0x01, 0x2C.
      EXPECT_TRUE(Contains(sent, {'Y', 0x01, 0x2C, 0xFF}));
    }
  }
}

TEST(BlockNumber3052, TheEchoMustBeTheWholeNumber) {
  // Block 300 goes out as 0x01, 0x2C; block 0 as 0x00, 0x00.
  struct Case {
    uint32_t block;
    const char* echo;  // nullptr: the writer echoes what it heard
    uint8_t code;
  } cases[] = {
      {300, nullptr, 19},
      // One byte of the two wrong: a writer that heard 0x012D would program
      // block 300's data at block 301.
      {300, "012D", 14},
      {300, "FF2C", 14},
      {300, "002D", 14},
      {300, "2C01", 14},
      {0, "0001", 14},
      // Half an echo.
      {300, "01", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.block) + " " + (c.echo ? c.echo : "-"));
    sim::Options o = SimFor(Chip::H8_3052F);
    if (c.echo) {
      sim::Fault f;
      std::string error;
      ASSERT_TRUE(sim::ParseFault(std::string("blocknum=wrong:") + c.echo, &f, &error)) << error;
      o.faults = {f};
    }
    Rig rig(o);
    rig.SetImage({{c.block * 128, Bytes{0x5A}}});
    rig.Run();
    EXPECT_EQ(rig.result.code, c.code);
    if (c.code != 14) continue;
    EXPECT_EQ(HintOf(rig.result, std::nullopt).id, HintId::EchoGarbled);
    // Nothing after the number: no data byte, no 'E'.
    const Bytes sent = rig.HostBytes();
    ASSERT_GE(sent.size(), 3u);
    const Bytes tail(sent.end() - 3, sent.end());
    EXPECT_EQ(tail, (Bytes{'Y', static_cast<uint8_t>(c.block / 256),
                           static_cast<uint8_t>(c.block % 256)}));
    EXPECT_TRUE(rig.sim->target().Flash() == Bytes(rig.sim->target().Flash().size(), 0xFF));
  }
}

// More bytes waiting than a buffer holds: what fits is taken, the rest stays
// queued and is read as the next reply. The line here delivers a reply all
// at once, so the whole of it is waiting when the host looks.
TEST(OversizedReplies, TakeWhatFitsAndNeverOverrun) {
  struct Case {
    Chip chip;
    const char* step;
    sim::Fault::Kind kind;
    std::size_t size;
    uint8_t last;
    uint8_t code;
  } cases[] = {
      // A write-start reply of 13000 bytes ending 0x06: the last byte that
      // fits the transfer buffer is 0x00, so the reply is not taken.
      {Chip::H8_3048F, "writestart", sim::Fault::Kind::Wrong, 13000, 0x06, 10},
      // The same reply within the buffer's 12001 cells is taken.
      {Chip::H8_3048F, "writestart", sim::Fault::Kind::Wrong, 12001, 0x06, 14},
      // 400 bytes after a data echo: the echo buffer takes 301, and the
      // surplus is read as the next echo.
      {Chip::H8_3052F, "data", sim::Fault::Kind::Garbage, 400, 0x00, 16},
      {Chip::H8_3067F, "data", sim::Fault::Kind::Garbage, 400, 0x00, 17},
  };
  for (const Case& c : cases) {
    sim::Options o = SimFor(c.chip);
    sim::Fault f;
    f.step = sim::FaultStepNamed(c.step).value();
    f.kind = c.kind;
    f.bytes.assign(c.size, 0x00);
    f.bytes.back() = c.last;
    o.faults = {f};
    RigOptions ro;
    ro.sim = o;
    ro.line_time = false;
    Rig rig(ro);
    rig.SetImage(PatternImage());
    rig.Run();
    EXPECT_EQ(rig.result.code, c.code) << c.step << " " << c.size;
    EXPECT_FALSE(rig.sim->is_open());
  }
}

// ---------------------------------------------------------------------------
// The 3069F: clock entry, bit rate, inquiry, the long erase.

TEST(Clock3069, EntryLoopStoresAnAcceptedClockAndPicksTheRate) {
  sim::Options o = SimFor(Chip::H8_3069F);
  o.clock_mhz = 12.0;
  Rig rig(o);
  rig.SetImage(PatternImage());
  rig.op.answers = {Answer::No};
  // The first two entries are refused, 9.99 for being below 10 MHz and the empty one because it
  // reads as 0. The third is taken, so the dialog is shown three times and the warning twice.
  rig.op.entries = {"9.99", "", "12"};
  rig.Run();
  ASSERT_EQ(rig.result.code, 20);
  const auto texts = rig.op.Texts();
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], "H8/3069Fのクロックは 25 MHzです。");
  EXPECT_EQ(rig.op.messages[0].buttons, Buttons::YesNo);
  EXPECT_EQ(texts[1], "ｸﾛｯｸは10～25MHzにしてください。");
  EXPECT_EQ(texts[2], "ｸﾛｯｸは10～25MHzにしてください。");
  ASSERT_EQ(rig.op.value_dialogs.size(), 3u);
  const std::array<std::string, 3> labels{"H8/3069Fのクロックを", "入力してください。", ""};
  EXPECT_EQ(rig.op.value_dialogs[0].labels, labels);
  EXPECT_EQ(rig.op.value_dialogs[0].offered, "25");
  EXPECT_EQ(rig.op.value_dialogs[0].select_length, 100);
  EXPECT_EQ(rig.op.value_dialogs[1].offered, "9.99");  // the rejected value again
  EXPECT_EQ(rig.op.value_dialogs[2].offered, "0");     // the empty entry read as 0
  // The clock is stored in hundredths of a megahertz, so 12 MHz is 1200.
  EXPECT_NE(IniText(rig).find("Clk69= 1200"), std::string::npos);
  EXPECT_EQ(rig.sim->frame().rate, 9600u);
  // The message carries the rate in hundreds and the clock in hundredths of a megahertz, high byte
  // first: 0x0060 is 96 for 9600 bit/s, and 0x04B0 is 1200 for 12 MHz.
  EXPECT_TRUE(
      Contains(rig.HostBytes(), {0x3F, 0x07, 0x00, 0x60, 0x04, 0xB0, 0x01, 0x01, 0x01, 0xA3}));
  EXPECT_TRUE(rig.sim->target().Deviations().empty());
}

TEST(Clock3069, RateFollowsTheClock) {
  // The change of rate lies at 16 MHz: 15.99 still takes 9600 bit/s and 16 takes 19200. The board
  // is given the same clock as the operator enters, so the dialogue can complete at that rate.
  struct Case {
    const char* entry;
    double mhz;
    uint32_t rate;
  } cases[] = {{"15.99", 15.99, 9600}, {"16", 16.0, 19200}, {"10", 10.0, 9600}};
  for (const Case& c : cases) {
    sim::Options o = SimFor(Chip::H8_3069F);
    o.clock_mhz = c.mhz;
    Rig rig(o);
    rig.SetImage(PatternImage());
    rig.op.answers = {Answer::No};
    rig.op.entries = {c.entry};
    rig.Run();
    EXPECT_EQ(rig.sim->frame().rate, c.rate) << c.entry;
    EXPECT_EQ(rig.result.code, 20) << c.entry;
  }
}

TEST(Clock3069, YesKeepsTheFileAsItWasAndTheStoredClock) {
  Rig rig(SimFor(Chip::H8_3069F));
  rig.SetImage(PatternImage());
  rig.op.answers = {Answer::Yes};
  rig.Run();
  EXPECT_EQ(rig.result.code, 20);
  // The key reads the same as if no clock had been entered, so a Yes uses the clock without
  // writing it to the file.
  EXPECT_EQ(rig.settings.ReadIniString("CPU", "Clk69"), "???");
  EXPECT_EQ(rig.sim->frame().rate, 19200u);
  EXPECT_TRUE(rig.op.value_dialogs.empty());
}

TEST(Inquiry3069, Text2ShowsTheReplyAsHexAndCharacters) {
  Rig rig(SimFor(Chip::H8_3069F));
  rig.SetImage(PatternImage());
  rig.op.answers = {Answer::Yes};
  rig.Run();
  ASSERT_EQ(rig.result.code, 20);
  // The target's bytes between the host's 0x20 and its next byte.
  Bytes reply;
  // The flag is set by the host's 0x20, and the board's bytes are collected from then on. The
  // host's next byte ends the loop, so only the reply to the inquiry is compared.
  bool after_inquiry = false;
  for (const auto& e : rig.sim->target().Transcript()) {
    if (e.from_host) {
      if (after_inquiry) break;
      after_inquiry = e.byte == 0x20;
    } else if (after_inquiry) {
      reply.push_back(e.byte);
    }
  }
  ASSERT_FALSE(reply.empty());
  ASSERT_EQ(rig.op.text2.size(), 1u);
  EXPECT_EQ(rig.op.text2[0], InquiryText(reply));
}

TEST(Erase3069, FifteenSecondsForTheProgrammingStateTransition) {
  // The board answers the change to the programming state only once its erase is done. An erase of
  // 14 s is within the limit, and one of 16 s ends with code 12, that of a silent board at this
  // step.
  struct Case {
    int erase_ms;
    uint8_t code;
  } cases[] = {{14000, 20}, {16000, 12}};
  for (const Case& c : cases) {
    sim::Options o = SimFor(Chip::H8_3069F);
    o.erase_ms = c.erase_ms;
    Rig rig(o);
    rig.SetImage(PatternImage());
    rig.op.answers = {Answer::Yes};
    rig.Run();
    EXPECT_EQ(rig.result.code, c.code) << c.erase_ms;
  }
}

// A file named relative to the folder the write ran in is stored whole: the
// desktop program, started from another folder, must still find it.
TEST(StoredFile, ARelativeNameIsStoredAsAWholePath) {
  // The current folder belongs to the whole process, so it is kept here and set back right after
  // each run, before the checks.
  const std::filesystem::path before = std::filesystem::current_path();
  for (const std::string typed : {"image.mot", "./sub/../image.mot"}) {
    Rig rig(SimFor(Chip::H8_3048F));
    rig.SetImage(PatternImage());
    // The second name goes through this folder, which has to exist for the file to be found by it.
    std::filesystem::create_directory(rig.dir / "sub");
    std::filesystem::current_path(rig.dir);
    rig.op.text1 = typed;
    rig.Run();
    std::filesystem::current_path(before);
    EXPECT_EQ(rig.result.code, SuccessCode(Chip::H8_3048F)) << typed;
    // The stored name has to be absolute and without the ./ and sub/.. parts, so both spellings
    // give the same text.
    const std::string whole =
        std::filesystem::absolute(rig.dir / "image.mot").lexically_normal().string();
    EXPECT_EQ(rig.settings.ReadIniString("File", "FLASHFileName"), whole) << typed;
  }
}

// ---------------------------------------------------------------------------
// Ends of the program in the middle of a write.

// The file is loaded once, into the request: what the write sends is what
// was loaded then, whatever happens to the file afterwards.
TEST(OneLoad, AFileChangedOrRemovedAfterTheRequestIsNotSeenByTheWrite) {
  for (Chip chip : kAllChips) {
    Rig rig(SimFor(chip));
    if (chip == Chip::H8_3069F) rig.op.answers = {Answer::Yes};
    rig.SetImage(PatternImage());
    const WriteRequest request = rig.Request();
    // The expected flash is worked out here because the next lines replace the rig's image.
    const std::vector<uint8_t> expected = rig.ExpectedFlash();
    // The file is first overwritten and then removed. A write that read it again would send zeros
    // or fail to load it, and either would show.
    rig.SetImage({{0, std::vector<uint8_t>(64, 0x00)}});  // the same name, other bytes
    std::filesystem::remove(rig.op.text1);
    rig.result = rig.writer->Write(request, rig.op);
    EXPECT_TRUE(rig.result.success) << RowOf(chip).name << ": " << rig.result.message;
    const auto flash = rig.sim->target().Flash();
    // The comparison runs over the expected bytes, so the board's flash has to be at least as
    // long.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin())) << RowOf(chip).name;
  }
}

TEST(OneLoad, ARequestWhoseFileDidNotLoadIsNeverReadyAndTheBoardIsNotTalkedTo) {
  for (const std::string& file :
       {std::string("missing.mot"), FixturePath("srec/no_end_record.mot")}) {
    Rig rig(SimFor(Chip::H8_3052F));
    // The missing file is named in the rig's own empty place, while the fixture is an existing
    // file that has no end record. Both have to fail in the same way.
    rig.op.text1 = file == "missing.mot" ? (rig.dir / file).string() : file;
    const FlashWriter::FileCheck checked = rig.Check();
    // Neither flag is set: the request is not ready, and no outcome of a write was told either.
    // The port stays untouched.
    EXPECT_FALSE(checked.ready) << file;
    EXPECT_FALSE(checked.ended) << file;
    EXPECT_EQ(rig.op.outcomes, 0) << file;
    EXPECT_EQ(rig.sim->opens, 0) << file;
  }
}

TEST(ProgramEnds, PortThatCannotBeOpened) {
  Rig rig(SimFor(Chip::H8_3048F));
  rig.SetImage(PatternImage());
  rig.sim->fail_open = "Device or resource busy";
  rig.op.answers = {Answer::Yes};  // open by force: nothing of ours to take over
  // A port that does not open ends the program by an exception instead of an outcome code, so no
  // outcome may be counted afterwards.
  try {
    rig.Run();
    FAIL() << "the program should have ended";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.reason, EndReason::PortOpenFailed);
  }
  ASSERT_FALSE(rig.op.messages.empty());
  EXPECT_EQ(rig.op.messages.back().text, "通信ポートのオープンに失敗しました。");
  EXPECT_EQ(rig.op.messages.back().icon, Icon::Exclamation);
  EXPECT_EQ(rig.op.outcomes, 0);
  EXPECT_TRUE(rig.HostBytes().empty());
}

// The stop asked for mid-write (End, the close box, a signal): the write
// ends at its next wait with the port closed and nothing more sent.
TEST(ProgramEnds, AStopMidWriteLeavesThePortClosed) {
  for (Chip chip : {Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F, Chip::H8_3069F}) {
    Rig rig(SimFor(chip));
    rig.SetImage(PatternImage());
    rig.op.answers = {Answer::Yes};
    // Asked once the first block line is drawn.
    std::size_t sent_at_stop = 0;
    // The hook runs on the calls to the port, so the stop arrives in the middle of the dialogue,
    // once the first block's line is drawn. The check of Requested() keeps the count of bytes from
    // being taken a second time.
    rig.watched->on_call = [&rig, &sent_at_stop] {
      if (!rig.op.lines.empty() && !rig.stop.Requested()) {
        sent_at_stop = rig.HostBytes().size();
        rig.stop.Request();
      }
    };
    try {
      rig.Run();
      // This records the failure and lets the loop go on to the next chip, where FAIL() would
      // leave the test.
      ADD_FAILURE() << RowOf(chip).name << ": the write did not stop";
    } catch (const ProgramEnded& e) {
      EXPECT_EQ(e.reason, EndReason::Stopped) << RowOf(chip).name;
    }
    EXPECT_EQ(rig.op.outcomes, 0) << RowOf(chip).name;
    // One byte more is allowed, since the call during which the stop was asked for may still send
    // its own.
    EXPECT_LE(rig.HostBytes().size(), sent_at_stop + 1) << RowOf(chip).name;
    EXPECT_FALSE(rig.sim->is_open()) << RowOf(chip).name;
    EXPECT_EQ(rig.sim->opens, rig.sim->closes);
  }
}

// A board that vanishes at any step: once the port says its line is gone,
// a failed send asks nothing (Retry would ask for ever), every wait runs out
// as one with no answer, and the write ends with the chip's own outcome, the
// reason beside it and the port closed, in bounded virtual time.
struct VanishStep {
  Chip chip;
  const char* step;
};

// GoogleTest finds this function by its name and uses it to print the parameter, so a failure
// names the chip and the step.
void PrintTo(const VanishStep& v, std::ostream* os) {
  *os << RowOf(v.chip).name << " at " << v.step;
}

class VanishTest : public ::testing::TestWithParam<VanishStep> {};

// The line hangs up at the step named. The simulated operator has no answer for a question about a
// failed send, so the write passes only if it asks none.
TEST_P(VanishTest, EndsWithTheChipsOutcomeAndTheReason) {
  const VanishStep& v = GetParam();
  sim::Options o = SimFor(v.chip);
  sim::Fault f;
  std::string error;
  ASSERT_TRUE(sim::ParseFault(std::string(v.step) + "=hangup", &f, &error)) << error;
  o.faults = {f};
  Rig rig(o);
  rig.SetImage(PatternImage());
  if (v.chip == Chip::H8_3069F) rig.op.answers = {Answer::Yes};  // the stored clock
  rig.Run();  // a question about the failed send would find no answer and throw
  // The 3069F has used its one answer for the clock question, and the other chips had none, so
  // nothing is left over.
  EXPECT_TRUE(rig.op.answers.empty());
  EXPECT_FALSE(rig.result.success);
  // The reason is the port's own text, handed on unchanged beside the chip's outcome.
  EXPECT_EQ(rig.result.line_lost, "the simulated board hung up");
  EXPECT_FALSE(rig.result.message.empty());
  EXPECT_FALSE(rig.sim->is_open());
  // The limit of 300 s of virtual time catches a write that keeps retrying or waiting on a line
  // that is gone.
  EXPECT_LT(rig.clock.NowMicros(), 300'000'000) << "the write took too long in virtual time";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    EveryStep, VanishTest,
    ::testing::Values(
        VanishStep{Chip::H8_3048F, "55"}, VanishStep{Chip::H8_3048F, "echo"}, VanishStep{Chip::H8_3048F, "ready"},
        VanishStep{Chip::H8_3048F, "clock"}, VanishStep{Chip::H8_3048F, "writestart"}, VanishStep{Chip::H8_3048F, "blockreq"},
        VanishStep{Chip::H8_3048F, "endreq"}, VanishStep{Chip::H8_3048F, "end"},
        VanishStep{Chip::H8_3052F, "55"}, VanishStep{Chip::H8_3052F, "echo"}, VanishStep{Chip::H8_3052F, "ready"},
        VanishStep{Chip::H8_3052F, "clock"}, VanishStep{Chip::H8_3052F, "blockprompt"}, VanishStep{Chip::H8_3052F, "Y"},
        VanishStep{Chip::H8_3052F, "blocknum"}, VanishStep{Chip::H8_3052F, "data"},
        VanishStep{Chip::H8_3067F, "55"}, VanishStep{Chip::H8_3067F, "echo"}, VanishStep{Chip::H8_3067F, "ready"},
        VanishStep{Chip::H8_3067F, "clock"}, VanishStep{Chip::H8_3067F, "blockprompt"}, VanishStep{Chip::H8_3067F, "Y"},
        VanishStep{Chip::H8_3067F, "blocknum"}, VanishStep{Chip::H8_3067F, "blocknumlo"}, VanishStep{Chip::H8_3067F, "data"},
        VanishStep{Chip::H8_3069F, "55"}, VanishStep{Chip::H8_3069F, "inquiry"}, VanishStep{Chip::H8_3069F, "device"},
        VanishStep{Chip::H8_3069F, "clockmode"}, VanishStep{Chip::H8_3069F, "bitrate"}, VanishStep{Chip::H8_3069F, "confirm"},
        VanishStep{Chip::H8_3069F, "progstate"}, VanishStep{Chip::H8_3069F, "progsel"}, VanishStep{Chip::H8_3069F, "prog"},
        VanishStep{Chip::H8_3069F, "progend"}),
    [](const auto& info) {
      // The slash in the chip's name is not allowed in a test name, so the first three characters
      // are cut off and H8_ is put in their place.
      return "H8_" + std::string(RowOf(info.param.chip).name).substr(3) + "_at_" + info.param.step;
    });
// clang-format on

}  // namespace
}  // namespace kakikomi::test
