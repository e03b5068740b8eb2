// Whole writes and erases through the window's logic on the simulated board
// in virtual time: what each chip's write shows, the boxes a write brings
// up, the CPU menu's fast write and check, the files it takes, and the ways
// a write can end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/flash_logic.h"
#include "bench.h"
#include "images/image.h"
#include "settings/com_settings.h"
#include "tests/support/srecord_text.h"
#include "tests/support/temp_dir.h"

namespace kakikomi {

// A chip as a parameter of a test: its menu caption.
inline void PrintTo(Chip c, std::ostream* os) { *os << RowOf(c).menu_caption; }

}  // namespace kakikomi

namespace kakikomi::window {
namespace {

using testing::Bench;
using testing::FaultOf;
using testing::kReminder;
using testing::kStopQuestion;
using testing::kSuccess;
using testing::ShownBox;

const char kErased[] = "消去が成功しました。";
const char kNoData[] = "書き込むデータがありません。";
const char kForce[] = "設定のポートを開くことが出来ません。強制的に開きますか？";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}
std::string LastLine(const std::string& text) { return text.substr(text.rfind('\n') + 1); }

std::string EraseQuestion(Chip chip) {
  return std::string(RowOf(chip).name) + " のフラッシュの全バイトを消去します。よろしいですか？";
}

class EachChip : public ::testing::TestWithParam<Chip> {};

INSTANTIATE_TEST_SUITE_P(Window, EachChip,
                         ::testing::Values(Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F,
                                           Chip::H8_3069F),
                         [](const ::testing::TestParamInfo<Chip>& info) {
                           return std::string(RowOf(info.param).menu_caption);
                         });

// Each chip's write: the reminder, the 3069F's clock question, every
// block's line on the bar, the clock in Text3(0) and the write's figures
// in Text2, and the window idle again, the file it loaded stored.
TEST_P(EachChip, AWriteSucceedsWithItsBarDrawnAndTheClockShown) {
  const Chip chip = GetParam();
  Bench b(chip, chip == Chip::H8_3069F ? 25.0 : 20.0);
  bool busy_during = false, bar_at_outcome = false;
  b.wrapped->at_write = 50;
  b.wrapped->action = [&] { busy_during = b.view.busy; };
  b.dialogs.on_box = [&](const ShownBox& box) {
    if (box.text == kSuccess) bar_at_outcome = !b.view.bar.empty();
  };
  if (chip == Chip::H8_3069F) b.dialogs.answers.push_back(Answer::Yes);  // the clock is right
  b.PressWrite();

  ASSERT_FALSE(b.dialogs.boxes.empty());
  EXPECT_EQ(b.dialogs.boxes.front().text, kReminder);
  EXPECT_EQ(b.dialogs.boxes.back().text, kSuccess) << b.result.message;
  EXPECT_EQ(b.dialogs.boxes.back().buttons, Buttons::Ok);
  EXPECT_EQ(b.dialogs.boxes.back().icon, Icon::None);
  EXPECT_EQ(b.dialogs.boxes.back().detail, "");
  EXPECT_TRUE(busy_during);
  EXPECT_TRUE(bar_at_outcome);
  EXPECT_TRUE(b.result.success);
  b.ExpectBarDrawn();
  b.ExpectFlashHoldsTheImage();
  EXPECT_TRUE(b.port->target().Deviations().empty()) << b.port->target().Deviations().front();
  if (chip == Chip::H8_3069F) {
    EXPECT_EQ(b.dialogs.boxes.at(1).text, "H8/3069Fのクロックは 25 MHzです。");
    EXPECT_EQ(b.dialogs.boxes.at(1).buttons, Buttons::YesNo);
    // Text2 shows the inquiry's reply: its bytes in hex, each with a blank.
    // The lines end in CR LF as the board sends them; a view shows them
    // as its control breaks lines.
    const std::string first = b.view.text2.substr(0, b.view.text2.find("\r\n"));
    ASSERT_FALSE(first.empty());
    std::size_t at = 0;
    while (at < first.size()) {
      const std::size_t end = first.find(' ', at);
      const std::string hex = first.substr(at, end - at);
      EXPECT_TRUE(hex.size() <= 2 &&
                  hex.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos)
          << first;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    EXPECT_EQ(b.view.text3_0, "");
  } else {
    EXPECT_EQ(b.view.text3_0, "20");
  }
  if (chip == Chip::H8_3048F) {
    EXPECT_FALSE(b.view.text2.empty());
    EXPECT_EQ(b.view.text2.find_first_not_of("0123456789"), std::string::npos)
        << "Text2 shows the transfer time in ms: " << b.view.text2;
  }
  EXPECT_FALSE(b.port->is_open());
  EXPECT_EQ(b.port->opens, b.port->closes);
  EXPECT_FALSE(b.view.busy);
  EXPECT_TRUE(b.view.write_enabled);
  EXPECT_TRUE(b.fatal.empty());
  EXPECT_EQ(b.logic->FlashFileName, b.folder.path() + "/prog.mot");
}

// Each write starts on an empty bar: the second write of a smaller file
// neither draws over the first's lines nor leaves them beyond its own.
TEST_P(EachChip, ASecondWriteStartsOnAnEmptyBar) {
  const Chip chip = GetParam();
  Bench b(chip);
  std::map<uint32_t, uint8_t> bytes;
  for (uint32_t a = 0; a < 0x6000; ++a) bytes[a] = static_cast<uint8_t>(a % 251);
  b.view.text1 = b.folder.Write("bigger.mot", test::SRecordFile(bytes, '1'));
  if (chip == Chip::H8_3069F) b.dialogs.answers.push_back(Answer::Yes);
  b.PressWrite();
  ASSERT_EQ(b.dialogs.boxes.back().text, kSuccess) << b.result.message;
  ASSERT_FALSE(b.view.bar.empty());

  std::optional<std::size_t> lines_at_first_send;
  b.wrapped->at_write = b.wrapped->writes + 1;
  b.wrapped->action = [&] { lines_at_first_send = b.view.bar.size(); };
  b.view.text1 = b.folder.path() + "/prog.mot";
  b.port->target().Reset();  // the user resets the board into boot mode, as the reminder asks
  if (chip == Chip::H8_3069F) b.dialogs.answers.push_back(Answer::Yes);
  b.PressWrite();
  ASSERT_EQ(b.dialogs.boxes.back().text, kSuccess) << b.result.message;
  ASSERT_TRUE(lines_at_first_send.has_value());
  EXPECT_EQ(*lines_at_first_send, 0u);
  b.ExpectBarDrawn();
}

// CPU(C)'s 消去 after a write: asked first (Enter answers No), then the
// reminder, then the erase as a write runs, Write0 and 消去 off meanwhile;
// the flash is left all 0xFF and the bar shows the erase's own lines.
TEST_P(EachChip, AnEraseAfterAWriteLeavesTheFlashErased) {
  const Chip chip = GetParam();
  Bench b(chip);
  if (chip == Chip::H8_3069F) b.dialogs.answers.push_back(Answer::Yes);  // the clock
  b.PressWrite();
  ASSERT_EQ(b.dialogs.boxes.back().text, kSuccess) << b.result.message;
  ASSERT_FALSE(b.view.bar.empty());

  b.port->target().Reset();
  const std::size_t before = b.dialogs.boxes.size();
  const int opens = b.port->opens;
  std::optional<std::size_t> lines_at_first_send;
  bool erase_live = true, write_live = true;
  b.wrapped->at_write = b.wrapped->writes + 1;
  b.wrapped->action = [&] {
    lines_at_first_send = b.view.bar.size();
    erase_live = b.view.erase_enabled;
    write_live = b.view.write_enabled;
  };
  b.dialogs.answers.push_back(Answer::Yes);                              // erase it
  if (chip == Chip::H8_3069F) b.dialogs.answers.push_back(Answer::Yes);  // the clock
  b.PressErase();

  ASSERT_GE(b.dialogs.boxes.size(), before + 3);
  const ShownBox& question = b.dialogs.boxes[before];
  EXPECT_EQ(question.text, EraseQuestion(chip));
  EXPECT_EQ(question.buttons, Buttons::YesNo);
  EXPECT_EQ(question.by_enter, Answer::No);
  EXPECT_EQ(b.dialogs.boxes[before + 1].text, kReminder);
  EXPECT_EQ(b.dialogs.boxes.back().text, kErased) << b.result.message;
  EXPECT_TRUE(b.result.success);
  EXPECT_EQ(b.result.id, OutcomeId::Erased);
  const auto& flash = b.port->target().Flash();
  EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t x) { return x == 0xFF; }));
  EXPECT_TRUE(b.port->target().Deviations().empty()) << b.port->target().Deviations().front();
  EXPECT_EQ(b.port->opens, opens + 1);
  EXPECT_FALSE(b.port->is_open());
  ASSERT_TRUE(lines_at_first_send.has_value());
  EXPECT_EQ(*lines_at_first_send, 0u);
  // No block is programmed but the one of 0xFF the 3048F's writer needs;
  // the others draw every block as left out.
  const auto red = std::count_if(b.view.bar.begin(), b.view.bar.end(),
                                 [](const auto& l) { return l.colour == kSentColour; });
  if (chip == Chip::H8_3048F) {
    EXPECT_EQ(b.view.bar.size(), 1u);
    EXPECT_EQ(red, 1);
  } else {
    EXPECT_EQ(b.view.bar.size(), static_cast<std::size_t>(RowOf(chip).blocks));
    EXPECT_EQ(red, 0);
  }
  EXPECT_FALSE(erase_live);
  EXPECT_FALSE(write_live);
  EXPECT_TRUE(b.view.erase_enabled);
  EXPECT_TRUE(b.view.write_enabled);
  EXPECT_FALSE(b.view.busy);
  EXPECT_TRUE(b.fatal.empty());
}

// No to the erase's question leaves the board untouched: no reminder, no
// port, nothing sent.
TEST(Erase, NoAtTheQuestionSendsNothing) {
  Bench b(Chip::H8_3052F);
  b.dialogs.answers.push_back(Answer::No);
  b.PressErase();
  ASSERT_EQ(b.dialogs.boxes.size(), 1u);
  EXPECT_EQ(b.dialogs.boxes[0].text, EraseQuestion(Chip::H8_3052F));
  EXPECT_EQ(b.port->opens, 0);
  EXPECT_EQ(b.wrapped->writes, 0);
  EXPECT_TRUE(b.view.erase_enabled);
  EXPECT_TRUE(b.view.write_enabled);
}

// A 3069F whose blank check finds written cells ends with its outcome in
// the box, and what to check under it.
TEST(Erase, A3069FNotBlankShowsItsOutcome) {
  Bench b(Chip::H8_3069F, 20.0, {FaultOf("blank=wrong:CD52")});
  b.settings->WriteIniString("CPU", "Clk69", " 2000");
  b.dialogs.answers = {Answer::Yes, Answer::Yes};  // erase it; 20 MHz is right
  b.PressErase();
  EXPECT_FALSE(b.result.success);
  EXPECT_EQ(b.result.id, OutcomeId::NotBlank);
  EXPECT_EQ(b.dialogs.boxes.back().text, "消去後のフラッシュが空ではありません。");
  EXPECT_FALSE(b.dialogs.boxes.back().detail.empty());
  EXPECT_FALSE(b.port->is_open());
  EXPECT_TRUE(b.view.erase_enabled);
}

// Closing the window mid-erase asks in the erase's words and stops it as a
// write is stopped: the port closed, then the window.
TEST(Erase, ClosingTheWindowMidEraseStopsIt) {
  Bench b(Chip::H8_3067F);
  b.wrapped->at_write = 20;  // into the download
  b.wrapped->action = [&] { b.view.Close(); };
  b.dialogs.answers = {Answer::Yes, Answer::Yes};  // erase it; stop it
  b.PressErase();
  const std::vector<std::string> texts = b.dialogs.Texts();
  ASSERT_EQ(texts.size(), 4u) << texts.back();
  EXPECT_EQ(texts[2], "消去中です。中断しますか？");
  EXPECT_EQ(texts[3],
            "消去を中断しました。ボードをブート・モードでリセットし、もう一度消去してください。");
  EXPECT_TRUE(b.view.closed);
  EXPECT_FALSE(b.port->is_open());
  EXPECT_EQ(b.port->opens, b.port->closes);
}

// While a write runs the erase is neither offered nor started.
TEST(Erase, NotWhileAWriteRuns) {
  Bench b(Chip::H8_3052F);
  bool offered = true;
  std::size_t boxes_then = 0, boxes_after = 0;
  b.wrapped->at_write = 200;  // during the download
  b.wrapped->action = [&] {
    offered = b.view.erase_enabled;
    boxes_then = b.dialogs.boxes.size();
    b.logic->OnErase();  // as a shortcut would call it
    boxes_after = b.dialogs.boxes.size();
  };
  b.PressWrite();
  EXPECT_FALSE(offered);
  EXPECT_EQ(boxes_after, boxes_then);
  EXPECT_EQ(b.dialogs.boxes.back().text, kSuccess) << b.result.message;
  b.ExpectFlashHoldsTheImage();
}

// VALUE SET offers the clock stored, selected whole so that typing
// replaces it; a clock out of range is told and asked again, offering the
// value refused; the clock taken is stored.
TEST(WriteDialogs, A3069FClockEnteredInValueSetIsUsedAndStored) {
  Bench b(Chip::H8_3069F, 20.0);
  b.dialogs.answers.push_back(Answer::No);  // 25 MHz is not the board's clock
  std::vector<std::string> offered;
  for (const char* entry : {"30", "20"}) {
    b.dialogs.value_scripts.push_back([&offered, entry](ValsetModel& m) {
      offered.push_back(m.Offered());
      EXPECT_GE(m.SelectLength(), static_cast<int>(m.Offered().size()));
      m.Ok(entry);
    });
  }
  b.PressWrite();
  EXPECT_EQ(offered, (std::vector<std::string>{"25", "30"}));
  EXPECT_EQ(b.dialogs.Texts().at(2), "ｸﾛｯｸは10～25MHzにしてください。");
  EXPECT_EQ(b.dialogs.boxes.back().text, kSuccess) << b.result.message;
  EXPECT_EQ(b.settings->ReadIniString("CPU", "Clk69"), "2000");
  b.ExpectFlashHoldsTheImage();
}

// The CPU menu's fast write on the 3069F: the raised rate, the refused one
// going on at the matched rate, and the hint after a rate that was never
// confirmed, each told in Text2.
TEST(FastWrite, TheMenuItemRaisesTheRateOfA3069FWrite) {
  sim::Fault silent_confirm;
  silent_confirm.step = sim::FaultStep::Confirm;
  const struct {
    const char* name;
    std::vector<sim::Fault> faults;
    uint32_t max_rate;
    bool success;
    uint32_t rate;
    const char* text2_part;  // nullptr: Text2 holds only the inquiry's reply
  } cases[] = {
      {"raised", {}, 0, true, 76800, nullptr},
      {"refused",
       {},
       19200,
       true,
       19200,
       "通信速度 76800bps は受け付けられませんでした。19200bps で続けます。"},
      {"not confirmed",
       {silent_confirm},
       0,
       false,
       76800,
       "高速書込みを外して、もう一度書き込んでください。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(Chip::H8_3069F, 20.0, c.faults, c.max_rate);
    b.settings->WriteIniString("CPU", "Clk69", " 2000");
    b.dialogs.answers.push_back(Answer::Yes);  // 20 MHz is right
    b.logic->OnFastWrite(true);
    // The check after the write has lines of its own in Text2; these count
    // the fast mode's.
    b.logic->OnVerifyWrite(false);
    b.PressWrite();
    EXPECT_EQ(b.result.success, c.success);
    EXPECT_EQ(b.port->target().LineRate(), c.rate);
    const std::size_t lines = Count(b.view.text2, "\n") + 1;
    if (c.text2_part) {
      EXPECT_EQ(LastLine(b.view.text2), c.text2_part) << b.view.text2;
      EXPECT_EQ(lines, 3u) << "the reply's two lines, then this one";
    } else {
      EXPECT_EQ(lines, 2u) << b.view.text2;
    }
    if (c.success) b.ExpectFlashHoldsTheImage();
  }
}

// The rate a write runs at is shown as it goes; fast mode picks the fastest
// rate the clock makes up to the cap stored as [Write] MaxRate (115200 when
// none is stored): a 25 MHz board runs above 38400.
TEST(FastWrite, TheStoredCapChoosesTheRateAndTheWindowShowsIt) {
  const struct {
    const char* name;
    bool fast;
    const char* stored;  // [Write] MaxRate; nullptr: none
    uint32_t rate;
    const char* shown;
  } cases[] = {
      {"standard", false, nullptr, 19200, "通信速度 19200bps"},
      {"fast, no cap stored", true, nullptr, 76800, "通信速度 76800bps（高速書込み）"},
      {"fast, cap 153600", true, " 153600", 153600, "通信速度 153600bps（高速書込み）"},
      {"fast, cap 57600", true, " 57600", 38400, "通信速度 38400bps（高速書込み）"},
      {"fast, a cap that is no rate", true, "fast", 76800, "通信速度 76800bps（高速書込み）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(Chip::H8_3069F, 25.0);
    if (c.stored != nullptr) b.settings->WriteIniString("Write", "MaxRate", c.stored);
    b.settings->WriteIniString("CPU", "Clk69", " 2500");
    b.dialogs.answers.push_back(Answer::Yes);  // 25 MHz is right
    if (c.fast) b.logic->OnFastWrite(true);
    b.PressWrite();
    EXPECT_TRUE(b.result.success) << b.result.message;
    EXPECT_EQ(b.port->target().LineRate(), c.rate);
    EXPECT_EQ(b.view.rate, c.shown);
    b.ExpectFlashHoldsTheImage();
  }
}

// On the other chips the item leaves the rate as it is: the 3048F's write
// is not changed, and the 3052F's and 3067F's send a block's data in runs
// ahead of their echoes, so the same image takes less of the line.
TEST(FastWrite, TheOtherChipsKeepTheirRate) {
  {
    Bench b(Chip::H8_3048F);
    b.logic->OnFastWrite(true);
    b.PressWrite();
    EXPECT_TRUE(b.result.success) << b.result.message;
    EXPECT_EQ(b.port->frame().rate, 19200u);
    b.ExpectFlashHoldsTheImage();
  }
  for (const Chip chip : {Chip::H8_3052F, Chip::H8_3067F}) {
    SCOPED_TRACE(RowOf(chip).name);
    int64_t took_us[2] = {0, 0};
    for (const bool fast : {false, true}) {
      Bench b(chip);
      b.logic->OnFastWrite(fast);
      const int64_t start = b.clock.NowMicros();
      b.PressWrite();
      ASSERT_TRUE(b.result.success) << b.result.message;
      b.ExpectFlashHoldsTheImage();
      EXPECT_EQ(b.port->frame().rate, 19200u);
      took_us[fast] = b.clock.NowMicros() - start;
    }
    // The image's 340 bytes fill blocks of 512 (3052F) or 352 (3067F)
    // bytes; a byte whose echo is not waited for alone saves up to a byte's
    // line time (0.52 ms): 258 and 194 ms here.
    EXPECT_LT(took_us[1], took_us[0] - 100000);
  }
}

// The check after a 3069F write: Text2 tells what it found, a difference is
// the write's outcome, and the menu item switches it off.
TEST(VerifyWrite, TheMenuItemChecksTheFlashAfterA3069FWrite) {
  const struct {
    const char* name;
    const char* fault;  // nullptr: none
    bool verify;
    bool success;
    const char* text2_last;  // how Text2's last line begins; nullptr: no check
  } cases[] = {
      {"verified", nullptr, true, true, "照合しました（チェックサム "},
      {"sum differs", "sum=flip:3", true, false, "チェックサム 書込みデータ "},
      {"older board", "sum=wrong:807F", true, true, "照合できませんでした"},
      {"switched off", nullptr, false, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<sim::Fault> faults;
    if (c.fault) faults.push_back(FaultOf(c.fault));
    Bench b(Chip::H8_3069F, 25.0, faults);
    b.dialogs.answers.push_back(Answer::Yes);  // 25 MHz is right
    b.logic->OnVerifyWrite(c.verify);
    b.PressWrite();
    EXPECT_EQ(b.result.success, c.success);
    EXPECT_EQ(b.dialogs.boxes.back().text,
              c.success ? "書き込みが成功しました。" : "書き込んだ内容が一致しません。");
    b.ExpectFlashHoldsTheImage();
    const std::string last = LastLine(b.view.text2);
    if (c.text2_last) {
      EXPECT_EQ(last.rfind(c.text2_last, 0), 0u) << b.view.text2;
    } else {
      EXPECT_FALSE(Has(b.view.text2, "照合")) << b.view.text2;
    }
    if (std::string(c.name) == "sum differs") {
      // The read-back that looks for the address keeps its progress on one line.
      EXPECT_EQ(Count(b.view.text2, "照合中"), 1u) << b.view.text2;
      EXPECT_TRUE(Has(b.view.text2, "照合中 512 / 512 バイト\n")) << b.view.text2;
    }
    if (std::string(c.name) == "verified") {
      uint32_t sum = 0;
      for (uint8_t x : b.port->target().Flash()) sum += x;
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08X", sum);
      EXPECT_EQ(last, std::string("照合しました（チェックサム ") + hex + "）");
    }
  }
}

// The file Text1 names is what the write loads and stores, and the file
// dialog then starts from it.
TEST(WriteFiles, APathInText1IsWhatTheWriteLoadsAndStores) {
  Bench b(Chip::H8_3052F);
  const std::string typed =
      b.folder.Write("typed.mot", test::SRecordFile(testing::UserImage(), '1'));
  b.view.text1 = typed;
  b.PressWrite();
  EXPECT_EQ(b.dialogs.boxes.back().text, kSuccess) << b.result.message;
  EXPECT_EQ(b.settings->ReadIniString("File", "FLASHFileName"), typed);
  b.dialogs.files.push_back(std::nullopt);
  b.logic->OnFile();
  EXPECT_EQ(b.dialogs.file_requests.at(0).second, typed);
}

// The write took Text1 when it loaded; a file chosen while it runs is the
// one the window and the next write go on with.
TEST(WriteFiles, AFileChosenDuringAWriteStaysTheWindowsFile) {
  Bench b(Chip::H8_3052F);
  const std::string chosen =
      b.folder.Write("chosen.mot", test::SRecordFile(testing::UserImage(), '1'));
  b.dialogs.files.push_back(chosen);
  b.wrapped->at_write = 200;  // during the download, after the load
  b.wrapped->action = [&] { b.logic->OnFile(); };
  b.PressWrite();
  ASSERT_EQ(b.dialogs.file_requests.size(), 1u);
  EXPECT_EQ(b.dialogs.boxes.back().text, kSuccess) << b.result.message;
  EXPECT_EQ(b.logic->FlashFileName, chosen);
  EXPECT_EQ(b.view.text1, chosen);
  EXPECT_EQ(b.settings->ReadIniString("File", "FLASHFileName"), chosen);
}

// A small ELF for the H8/300 as a linker would leave it: one PT_LOAD
// program header per segment, its bytes placed at its physical address.
struct ElfSegment {
  uint32_t paddr;
  std::vector<uint8_t> bytes;
  uint32_t bss = 0;  // memory beyond the file bytes
};
std::string ElfFile(const std::vector<ElfSegment>& segments) {
  auto put = [](std::string& s, std::size_t at, uint32_t v, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) s[at + i] = static_cast<char>(v >> (8 * (size - 1 - i)));
  };
  std::string s(52 + 32 * segments.size(), '\0');
  s.replace(0, 7,
            "\x7f"
            "ELF\x01\x02\x01");
  put(s, 16, 2, 2);   // an executable
  put(s, 18, 46, 2);  // EM_H8_300
  put(s, 20, 1, 4);
  put(s, 28, 52, 4);
  put(s, 40, 52, 2);
  put(s, 42, 32, 2);
  put(s, 44, static_cast<uint32_t>(segments.size()), 2);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const ElfSegment& g = segments[i];
    const std::size_t at = 52 + 32 * i;
    const auto size = static_cast<uint32_t>(g.bytes.size());
    put(s, at, 1, 4);  // PT_LOAD
    put(s, at + 4, static_cast<uint32_t>(s.size()), 4);
    put(s, at + 8, g.paddr, 4);
    put(s, at + 12, g.paddr, 4);
    put(s, at + 16, size, 4);
    put(s, at + 20, size + g.bss, 4);
    s.append(g.bytes.begin(), g.bytes.end());
  }
  return s;
}

std::string Fixture(const std::string& name) {
  return test::ReadFile(std::string(KAKIKOMI_FIXTURES_DIR) + "/" + name);
}

// blink.coff with the physical address of one section moved: the same
// program, linked to load that section elsewhere.
std::string CoffWithSectionAt(const std::string& section, uint32_t paddr) {
  std::string s = Fixture("h8prog/blink.coff");
  auto u16 = [&](std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at]) << 8 |
                                 static_cast<uint8_t>(s[at + 1]));
  };
  const uint32_t sections = u16(2);
  const std::size_t table = 20 + u16(16);
  for (uint32_t i = 0; i < sections; ++i) {
    const std::size_t at = table + 40 * i;
    if (s.compare(at, section.size(), section) != 0 || s[at + section.size()] != '\0') continue;
    for (int b = 0; b < 4; ++b) s[at + 8 + b] = static_cast<char>(paddr >> (8 * (3 - b)));
    return s;
  }
  ADD_FAILURE() << "blink.coff has no section " << section;
  return s;
}

// The window writes every format the loader tells by content: the board's
// flash then holds what the S-records of the same link hold.
TEST(WriteFiles, IntelHexElfAndCoffAreWrittenAsTheirImages) {
  std::vector<uint8_t> code(300), table(40);
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 7 + 1);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(0xA0 + i);
  std::map<uint32_t, uint8_t> elf_bytes;
  for (std::size_t i = 0; i < code.size(); ++i) elf_bytes[0x100 + i] = code[i];
  for (std::size_t i = 0; i < table.size(); ++i) elf_bytes[0x8000 + i] = table[i];
  const struct {
    const char* name;
    std::string file;       // the file written
    std::string reference;  // S-records of the same image
  } cases[] = {
      {"Intel HEX", Fixture("h8prog/blink.hex"), Fixture("h8prog/blink.mot")},
      {"COFF", Fixture("h8prog/blink.coff"), Fixture("h8prog/blink.mot")},
      {"COFF with a section loaded apart from where it runs", Fixture("coff/sections.coff"),
       Fixture("coff/sections.mot")},
      // The bss of a segment is not written: the cells after its bytes stay erased.
      {"ELF", ElfFile({{0x100, code, 0x80}, {0x8000, table}}), test::SRecordFile(elf_bytes, '2')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(Chip::H8_3052F);
    const std::string path = b.folder.Write("program", c.file);
    ImageState want;
    ASSERT_TRUE(SetRomImage(want, b.folder.Write("reference.mot", c.reference)).ok);
    b.view.text1 = path;
    b.PressWrite();
    ASSERT_EQ(b.dialogs.boxes.back().text, kSuccess) << b.dialogs.boxes.back().detail;
    const auto& flash = b.port->target().Flash();
    const uint32_t size = RowOf(Chip::H8_3052F).flash_size;
    ASSERT_EQ(flash.size(), size);
    for (uint32_t a = 0; a < size; ++a) {
      ASSERT_EQ(flash[a], want.ImageBuffer[a]) << "at 0x" << std::hex << a;
    }
    EXPECT_EQ(b.settings->ReadIniString("File", "FLASHFileName"), path);
  }
}

// A flash file that cannot be loaded is found before the board is talked
// to: its error and why, nothing sent, and the window stays for another try.
TEST(WriteFiles, AFileThatCannotBeLoadedIsToldBeforeThePortIsOpened) {
  const struct {
    const char* name;
    std::string text;    // the file's contents; empty: no file
    const char* reason;  // in the box's second text, in the window's words
  } cases[] = {
      {"missing", "", "bad.mot を開けません（ファイルもデバイスもありません）"},
      // The other formats are refused in their reader's words.
      {"Intel HEX with a wrong checksum",
       ":10000000000102030405060708090A0B0C0D0E0F77\n:00000001FF\n",
       "1 行目: レコードのチェックサムは 0x77 ですが"},
      {"an ELF that is no linked program",
       std::string("\x7f"
                   "ELF\x01\x02\x01",
                   7) +
           std::string(64, '\0'),
       "ELF"},
      // A raw binary is not guessed, and the window has no base for one.
      {"no known format",
       std::string("\x00\x01\x02\xFF\xFE"
                   "binary",
                   10),
       "ファイルはウィンドウが読める形式（Sレコード、Intel HEX、ELF (H8/300)、COFF (H8/300、"
       "H8/300H)）のどれでもありません。生のバイナリはベース・アドレスが要るため、"
       "ウィンドウでは読めません"},
      {"no end record", "S10500100102E7\n",
       "2 行目: 終わりのレコードの前にファイルが終わっています"},
      // The window takes no damaged record: the box names its line and sums.
      {"wrong checksum", "S10500100102E6\nS9030000FC\n",
       "1 行目: レコードのチェックサムは 0xE6 ですが、そのバイトからは 0xE7 になります"},
      {"a line not beginning with S", "X10500100102E7\nS9030000FC\n",
       "1 行目: 行が 'X' で始まっています。レコードは S で始まります"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(Chip::H8_3052F);
    const std::string path = b.folder.path() + "/bad.mot";
    if (!c.text.empty()) b.folder.Write("bad.mot", c.text);
    b.view.text1 = path;
    b.PressWrite();
    ASSERT_FALSE(b.dialogs.boxes.empty());
    const ShownBox& shown = b.dialogs.boxes.back();
    EXPECT_EQ(shown.text.rfind("Error at SetRomImage ", 0), 0u) << shown.text;
    EXPECT_TRUE(Has(shown.detail, c.reason)) << shown.detail;
    for (const auto& t : b.dialogs.Texts()) EXPECT_NE(t, kReminder);
    EXPECT_EQ(b.port->opens, 0);
    EXPECT_TRUE(b.fatal.empty());
    EXPECT_FALSE(b.view.closed);
    EXPECT_TRUE(b.view.write_enabled);
  }
}

// Data past the chip's flash are named in Text2 before the reminder, by
// their place in the file's own terms; a file that leaves the flash erased
// ends with "no data" before the port is opened, whatever the format, and
// the window stays open.
TEST(WriteFiles, DataPastTheFlashAreNamedAndAnErasedFlashIsNoData) {
  const struct {
    const char* name;
    Chip chip;
    std::string file;
    const char* named;  // in Text2; nullptr: nothing is named
    bool written;       // else the write ends with no data
  } cases[] = {
      {"S-records past the 3048F", Chip::H8_3048F,
       test::SRecordFile({{0x70000, 0x12}, {0x70001, 0x34}}, '2'), "0x070000～0x070001 の 2 バイト",
       false},
      {"S-records past the 3052F", Chip::H8_3052F, test::SRecordFile({{0x80000, 0x12}}, '2'),
       "0x080000～0x080000 の 1 バイト", false},
      {"S-records across the 3067F's end", Chip::H8_3067F,
       test::SRecordFile({{0x1FFFF, 0x12}, {0x20000, 0x34}}, '2'), "0x020000～0x020000 の 1 バイト",
       true},
      {"S-records of erased bytes", Chip::H8_3069F, test::SRecordFile({{0x100, 0xFF}}, '2'),
       nullptr, false},
      // A segment past the 3048F's 128 kB: the rest is written.
      {"ELF", Chip::H8_3048F, ElfFile({{0x100, {1, 2, 3}}, {0x20000, {4, 5}}}),
       "セグメント 2: 0x020000～0x020001 の 2 バイトは H8/3048F のフラッシュ (128kB) の外", true},
      {"COFF", Chip::H8_3048F, CoffWithSectionAt(".table", 0x20000),
       "セクション 3: 0x020000～0x02000F の 16 バイトは H8/3048F", true},
      // An extended linear address record moves the data record of line 3
      // to 0x20000.
      {"Intel HEX", Chip::H8_3048F,
       ":020100000102FA\n:020000040002F8\n:020000000405F5\n:00000001FF\n",
       "3行目: 0x020000～0x020001 の 2 バイトは H8/3048F", true},
      {"ELF of bss only", Chip::H8_3048F, ElfFile({{0x100, {}, 0x200}, {0x400, {}, 0x10}}), nullptr,
       false},
      {"Intel HEX of erased bytes", Chip::H8_3048F, ":02000000FFFF00\n:00000001FF\n", nullptr,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.chip);
    b.view.text1 = b.folder.Write("program", c.file);
    // The write's own lines take Text2 later; what was left out is in it
    // while the reminder is up.
    std::string text2_at_reminder;
    b.dialogs.on_box = [&](const ShownBox& box) {
      if (box.text == kReminder) text2_at_reminder = b.view.text2;
    };
    if (c.chip == Chip::H8_3069F) b.dialogs.answers.push_back(Answer::Yes);
    b.PressWrite();
    ASSERT_FALSE(b.dialogs.boxes.empty());
    EXPECT_TRUE(b.fatal.empty());
    EXPECT_FALSE(b.view.closed);
    EXPECT_TRUE(b.view.write_enabled);
    if (c.named) {
      const std::string& text2 = c.written ? text2_at_reminder : b.view.text2;
      EXPECT_TRUE(Has(text2, c.named)) << text2;
    }
    if (c.written) {
      EXPECT_EQ(b.dialogs.boxes.back().text, kSuccess);
      if (c.chip == Chip::H8_3067F) {
        EXPECT_EQ(b.port->target().Flash().at(0x1FFFF), 0x12);
      }
      continue;
    }
    EXPECT_EQ(b.dialogs.boxes.back().text, kNoData);
    EXPECT_FALSE(b.dialogs.boxes.back().detail.empty());
    for (const auto& t : b.dialogs.Texts()) EXPECT_NE(t, kReminder);
    EXPECT_EQ(b.port->opens, 0);
  }
}

// Mon0.ini that became unreadable after start-up stops a write or an erase
// before the port opens, with the box start-up shows; whether it was so when
// the command was given or became so while the reminder was up.
TEST(WriteEnds, SettingsThatCannotBeReadStopTheWriteBeforeThePort) {
  const struct {
    const char* name;
    bool erase;
    bool during_reminder;
  } cases[] = {
      {"write", false, false},
      {"write, during the reminder", false, true},
      {"erase", true, false},
      {"erase, during the reminder", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(Chip::H8_3052F);
    const std::string ini = b.settings->IniPath;
    auto make_unreadable = [&] {
      std::filesystem::remove(ini);
      ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    };
    if (c.during_reminder) {
      b.dialogs.on_box = [&](const ShownBox& box) {
        if (box.text == kReminder) make_unreadable();
      };
    } else {
      make_unreadable();
    }
    ::testing::internal::CaptureStderr();
    if (c.erase) {
      b.dialogs.answers.push_back(Answer::Yes);
      b.PressErase();
    } else {
      b.PressWrite();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(b.dialogs.boxes.empty());
    const ShownBox& last = b.dialogs.boxes.back();
    EXPECT_EQ(last.text.rfind("設定ファイルを読めません。\n", 0), 0u) << last.text;
    EXPECT_TRUE(Has(last.text, ini + " is a FIFO")) << last.text;
    EXPECT_TRUE(Has(err, ini + " is a FIFO")) << err;
    // Only a file that became unreadable after the reminder lets it show.
    const std::vector<std::string> texts = b.dialogs.Texts();
    EXPECT_EQ(texts.end() - std::find(texts.begin(), texts.end(), kReminder),
              c.during_reminder ? 2 : 0);
    EXPECT_EQ(b.port->opens, 0);
    EXPECT_EQ(b.wrapped->writes, 0);
    EXPECT_TRUE(b.fatal.empty());
    EXPECT_FALSE(b.view.closed);
    EXPECT_FALSE(b.logic->Writing());
    EXPECT_TRUE(b.view.write_enabled);
    EXPECT_TRUE(b.view.erase_enabled);
  }
}

// The force question's Enter: Yes takes over only a port that something
// holds; a device missing or refused cannot be forced, so Enter there
// leads to RS232の設定. A forced opening that fails has its box and leaves
// the window as a file that would not load does, ready for another write.
TEST(WriteEnds, TheForceQuestionAndAForcedOpeningThatFails) {
  const struct {
    const char* reason;
    Answer by_enter;
  } cases[] = {{"No such file or directory", Answer::No},
               {"Permission denied", Answer::No},
               {"Input/output error", Answer::No},
               {"Device or resource busy", Answer::Yes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Bench b(Chip::H8_3067F);
    b.port->fail_open = c.reason;
    b.dialogs.answers.push_back(Answer::Yes);  // force it: nothing this program holds
    b.PressWrite();
    ASSERT_EQ(b.dialogs.boxes.size(), 3u);
    EXPECT_EQ(b.dialogs.boxes[1].text, kForce);
    EXPECT_EQ(b.dialogs.boxes[1].by_enter, c.by_enter);
    EXPECT_EQ(b.dialogs.boxes.back().text, "通信ポートのオープンに失敗しました。");
    EXPECT_EQ(b.dialogs.boxes.back().icon, Icon::Exclamation);
    EXPECT_TRUE(b.fatal.empty());
    EXPECT_FALSE(b.view.closed);
    EXPECT_FALSE(b.logic->Writing());
    EXPECT_TRUE(b.view.write_enabled);
    EXPECT_TRUE(b.view.erase_enabled);
    EXPECT_EQ(b.port->opens, 0);
  }
}

// RS232の設定 after a port that would not open: it shows the rate the write
// set before opening and the device behind each port; another port chosen
// is opened by this write, and the port's handle is stored.
TEST(WriteDialogs, SerialSettingsAfterAFailedOpeningChooseAnotherPort) {
  Bench b(Chip::H8_3052F);
  b.port->only_device = "/dev/ttyUSB1";     // COM2
  b.dialogs.answers.push_back(Answer::No);  // do not force COM1
  int baud_shown = -1;
  b.dialogs.serial_scripts.push_back([&](Rsset32Model& m) {
    baud_shown = m.Selected(0);
    EXPECT_EQ(m.Selected(kPortList), 0);
    EXPECT_EQ(m.PortTip(0).rfind("COM1 = /dev/ttyUSB0", 0), 0u) << m.PortTip(0);
    EXPECT_EQ(m.PortTip(1).rfind("COM2 = /dev/ttyUSB1", 0), 0u) << m.PortTip(1);
    EXPECT_EQ(m.PortTip(2).rfind("COM3 = /dev/ttyS0", 0), 0u) << m.PortTip(2);
    std::array<int, 6> chosen{};
    for (int i = 0; i < 6; ++i) chosen[static_cast<std::size_t>(i)] = m.Selected(i);
    chosen[kPortList] = 1;
    EXPECT_TRUE(m.Ok(chosen));
  });
  b.PressWrite();
  EXPECT_TRUE(b.dialogs.serial_scripts.empty());
  EXPECT_EQ(baud_shown, 4);
  EXPECT_EQ(b.dialogs.Texts().at(1), kForce);
  // The question's hint names the way its No takes, by the dialog's caption.
  EXPECT_TRUE(Has(b.dialogs.boxes.at(1).detail, "「いいえ」で開く RS232の設定 "))
      << b.dialogs.boxes.at(1).detail;
  EXPECT_NE(b.settings->ReadIniString("COM", "hCommDev"), "???");
  EXPECT_EQ(b.dialogs.boxes.back().text, kSuccess) << b.result.message;
  b.ExpectFlashHoldsTheImage();
}

// RS232の設定 after a failed opening: the device chosen behind the same
// COM1 is another port to try, this write opens it, and OK stores [COM]
// and the device for the next writes; the rate the write set for its
// matching is not stored over the user's.
TEST(WriteDialogs, SerialSettingsDuringAWriteStoreComAndTheDeviceChosen) {
  Bench b(Chip::H8_3052F);
  SerialDevice usb3;
  usb3.device = "/dev/ttyUSB3";
  usb3.by_id = {"/dev/serial/by-id/usb-Board-if00"};
  b.ports = {usb3};
  b.port->only_device = "/dev/serial/by-id/usb-Board-if00";
  b.settings->WriteIniString("COM", "BAUDRATE", " 9");
  b.dialogs.answers.push_back(Answer::No);  // do not force COM1
  b.dialogs.serial_scripts.push_back([&](Rsset32Model& m) {
    EXPECT_EQ(m.DeviceOf(0), "/dev/ttyUSB0");
    ASSERT_EQ(m.DeviceItems().size(), 2u);
    EXPECT_EQ(m.DeviceItems()[0].text, "/dev/serial/by-id/usb-Board-if00");
    m.SetDevice(0, m.DeviceItems()[0].text);
    std::array<int, 6> chosen{};
    for (int i = 0; i < 6; ++i) chosen[static_cast<std::size_t>(i)] = m.Selected(i);
    chosen[3] = 1;  // odd parity
    EXPECT_TRUE(m.Ok(chosen));
  });
  b.PressWrite();
  EXPECT_TRUE(b.dialogs.serial_scripts.empty());
  for (const auto& t : b.dialogs.Texts()) EXPECT_NE(t, "ポート番号が変更されていません");
  const ComSettings stored = ReadComSettings(*b.settings);
  EXPECT_EQ(stored.ComPortIndex, 0);
  EXPECT_EQ(stored.ParityIndex, 1);
  EXPECT_EQ(stored.BaudIndex, 9);
  EXPECT_EQ(stored.TxCRLF, 0);
  EXPECT_EQ(ComDeviceName(*b.settings, 0), "/dev/serial/by-id/usb-Board-if00");
  EXPECT_EQ(b.settings->ReadIniString("COM", "COM2"), "???");
}

// The stop question goes with its write: left open while the write comes
// to its end, it is closed (as No) before the outcome's box opens, and the
// window stays, ready for the next write.
TEST(WriteEnds, TheStopQuestionClosesBeforeTheOutcomesBox) {
  const struct {
    const char* name;
    Chip chip;
    const char* fault;  // nullptr: none
    bool erase;
    const char* question;
    const char* outcome;  // nullptr: not looked at
  } cases[] = {
      {"a write that succeeds", Chip::H8_3052F, nullptr, false, kStopQuestion, kSuccess},
      {"a write that fails", Chip::H8_3048F, "ready=silence", false, kStopQuestion,
       "H8から応答がありません。005"},
      {"an erase", Chip::H8_3052F, nullptr, true, "消去中です。中断しますか？", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<sim::Fault> faults;
    if (c.fault) faults.push_back(FaultOf(c.fault));
    Bench b(c.chip, 20.0, faults);
    if (c.erase) b.dialogs.answers.push_back(Answer::Yes);  // erase the whole flash
    b.wrapped->at_write = 3;
    // The close comes as a click does, while the write goes on.
    b.wrapped->hold = false;
    b.wrapped->action = [&] { b.view.Close(); };
    std::optional<std::size_t> question;
    b.dialogs.on_box = [&](const ShownBox& box) {
      if (box.text != c.question) return;
      question = b.dialogs.boxes.size() - 1;
      // The user leaves it open: the window's events run meanwhile.
      b.view.RunUntil([&] { return b.dialogs.Closed(*question); }, 20000);
    };
    if (c.erase) {
      b.PressErase();
    } else {
      b.PressWrite();
    }
    ASSERT_TRUE(question.has_value());
    ASSERT_EQ(b.dialogs.closed_questions.size(), 1u) << "the question outlived its write";
    const auto [closed, shown_by_then] = b.dialogs.closed_questions[0];
    EXPECT_EQ(closed, *question);
    EXPECT_EQ(shown_by_then, *question + 1) << "a box came before the question closed";
    ASSERT_GT(b.dialogs.boxes.size(), shown_by_then);
    if (c.outcome != nullptr) {
      EXPECT_EQ(b.dialogs.boxes[shown_by_then].text, c.outcome);
    }
    EXPECT_FALSE(b.view.closed);
    EXPECT_FALSE(b.logic->CloseRequested());
    EXPECT_TRUE(b.view.write_enabled);
    EXPECT_TRUE(b.fatal.empty());
  }
}

// A writer program that is not there is named with the folder it was
// looked for in.
TEST(WriteEnds, AMissingWriterIsNamedWithItsFolder) {
  Bench b(Chip::H8_3052F);
  b.UseWriters("");
  b.PressWrite();
  EXPECT_EQ(b.result.id, OutcomeId::WriterUnreadable);
  const std::string& detail = b.dialogs.boxes.back().detail;
  EXPECT_TRUE(Has(detail, b.folder.path() + " に探しました。")) << detail;
  EXPECT_TRUE(Has(detail, "RAMWR52.MOT")) << detail;
}

// The board is a 3048F but the menu says 3069F: its boot mode answers 0x55
// with 0xAA, not the 0xE6 the 3069F's boot program gives. The outcome is
// told and the window is idle again, its bar empty.
TEST(WriteEnds, AFailedWriteReportsItsOutcomeAndWrite0IsLiveAgain) {
  Bench b(Chip::H8_3048F);
  b.logic->OnCpuMenu(3);
  b.dialogs.answers.push_back(Answer::Yes);
  b.PressWrite();
  EXPECT_EQ(b.result.code, 3);
  EXPECT_EQ(b.dialogs.boxes.back().text, "エラーが発生しました。もう一度最初からお願いします。002");
  EXPECT_FALSE(b.port->is_open());
  EXPECT_FALSE(b.view.busy);
  EXPECT_TRUE(b.view.write_enabled);
  EXPECT_TRUE(b.view.bar.empty());
}

// The outcome's box keeps its message and gives, as its second text, what
// to check; a write that worked has none.
TEST(WriteEnds, TheOutcomeBoxSaysWhatToCheck) {
  sim::Fault silent_match;
  silent_match.step = sim::FaultStep::Match;
  sim::Fault silent_data;
  silent_data.step = sim::FaultStep::Data;
  const struct {
    Chip board;
    int menu;  // the CPU menu's item chosen; -1: the board's own
    std::vector<sim::Fault> faults;
    const char* detail_part;  // nullptr: no second text
  } cases[] = {
      {Chip::H8_3052F, -1, {}, nullptr},
      {Chip::H8_3052F, -1, {silent_match}, "ブート・モードのスイッチ"},
      // The board answers 0x55 as the writer chips do.
      {Chip::H8_3048F,
       3,
       {},
       "ボードは H8/3048F、H8/3052F、H8/3067F の応答をしています。CPU メニューは H8/3069F です。"},
      // An answer no chip gives.
      {Chip::H8_3052F,
       -1,
       {FaultOf("55=wrong:42")},
       "ボードのチップは CPU メニューの H8/3052F ですか？"},
      {Chip::H8_3052F, -1, {silent_data}, "書込みの途中でボードの応答が止まりました。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail_part ? c.detail_part : "success");
    Bench b(c.board, 20.0, c.faults);
    if (c.menu >= 0) {
      b.logic->OnCpuMenu(c.menu);
      b.dialogs.answers.push_back(Answer::Yes);
    }
    b.PressWrite();
    const ShownBox& box = b.dialogs.boxes.back();
    EXPECT_EQ(box.text, std::string(b.result.message));
    if (c.detail_part == nullptr) {
      EXPECT_TRUE(b.result.success);
      EXPECT_EQ(box.detail, "");
    } else {
      EXPECT_FALSE(b.result.success);
      EXPECT_TRUE(Has(box.detail, c.detail_part)) << box.detail;
    }
  }
}

TEST(WriteEnds, ASilentBoardIsToldAndTheWindowIsReadyAgain) {
  Bench b(Chip::H8_3048F, 20.0, {FaultOf("ready=silence")});
  b.PressWrite();
  EXPECT_EQ(b.dialogs.boxes.back().text, "H8から応答がありません。005");
  EXPECT_TRUE(b.view.write_enabled);
  EXPECT_FALSE(b.port->is_open());
}

// A board that vanishes mid-write: one outcome box, the chip's words and,
// beside them, that the serial device went away and why; no send question.
TEST(WriteEnds, ABoardThatVanishesIsToldBesideTheChipsMessage) {
  Bench b(Chip::H8_3052F, 20.0, {FaultOf("clock=hangup")});
  b.PressWrite();
  ASSERT_FALSE(b.dialogs.boxes.empty());
  for (const auto& box : b.dialogs.boxes) {
    EXPECT_NE(box.buttons, Buttons::AbortRetryIgnore) << "a send question on a line that is gone";
  }
  const std::string& text = b.dialogs.boxes.back().text;
  EXPECT_EQ(text.rfind(std::string(b.result.message), 0), 0u) << text;
  EXPECT_TRUE(Has(text, "シリアル・デバイスが外れました（the simulated board hung up）")) << text;
  EXPECT_FALSE(b.result.success);
  EXPECT_FALSE(b.port->is_open());
  EXPECT_TRUE(b.view.write_enabled);
}

// A termination signal ends a write where it is, with nobody asked: a box
// before the port is open (the 3069F's clock question, on the write's
// thread) lets the port never open, a signal mid-write closes it, and
// either way the program's status is 128 + the signal.
TEST(WriteEnds, ATerminationSignalEndsTheWriteWithItsStatus) {
  const struct {
    const char* name;
    Chip chip;
    int signal;
    bool at_clock_question;  // else in the middle of the download
  } cases[] = {{"clock question, SIGHUP", Chip::H8_3069F, SIGHUP, true},
               {"mid-write, SIGTERM", Chip::H8_3052F, SIGTERM, false},
               {"mid-write, SIGINT", Chip::H8_3048F, SIGINT, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.chip);
    if (c.at_clock_question) {
      b.dialogs.on_box = [&](const ShownBox& box) {
        if (box.buttons == Buttons::YesNo) b.logic->EndBySignal(c.signal);
      };
      b.dialogs.answers.push_back(Answer::Yes);  // what a person would have said
    } else {
      b.wrapped->at_write = 200;
      b.wrapped->action = [&] { b.logic->EndBySignal(c.signal); };
    }
    b.PressWrite();
    EXPECT_TRUE(b.view.closed);
    EXPECT_EQ(b.logic->SignalExitStatus(), 128 + c.signal);
    EXPECT_EQ(b.port->opens, c.at_clock_question ? 0 : 1);
    EXPECT_EQ(b.port->opens, b.port->closes);
    for (const auto& t : b.dialogs.Texts()) {
      EXPECT_NE(t, kStopQuestion);
      EXPECT_NE(t, kSuccess);
    }
    EXPECT_TRUE(b.fatal.empty());
    if (!c.at_clock_question) {
      EXPECT_LT(b.wrapped->writes, 210) << "the write went on";
    }
  }
}

// Yes to the stop question mid-write: the port is closed, then the window,
// and nothing more goes out.
TEST(WriteEnds, ClosingTheWindowMidWriteClosesThePortThenTheWindow) {
  Bench b(Chip::H8_3052F);
  b.wrapped->at_write = 200;  // well into the download
  b.wrapped->action = [&] { b.view.Close(); };
  b.dialogs.answers.push_back(Answer::Yes);
  b.PressWrite();
  EXPECT_GE(b.wrapped->writes, 200);
  EXPECT_TRUE(b.view.closed);
  EXPECT_FALSE(b.port->is_open());
  EXPECT_EQ(b.port->opens, b.port->closes);
  for (const auto& t : b.dialogs.Texts()) EXPECT_NE(t, kSuccess);
  EXPECT_TRUE(b.fatal.empty());
  const int sent = b.wrapped->writes;
  b.view.RunPending();
  EXPECT_EQ(b.wrapped->writes, sent);
}

}  // namespace
}  // namespace kakikomi::window
