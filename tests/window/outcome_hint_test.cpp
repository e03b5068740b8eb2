// The window's words under a failed write's message: what the user should
// check, by the cause the hint names.
#include "app/logic/outcome_hint.h"

#include <gtest/gtest.h>

#include "flashwrite/outcomes.h"

namespace kakikomi::window {
namespace {

std::string U(const char* text) { return text; }
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

WriteResult EndedAt(Chip chip, Step step, int blocks_done = 0, std::string line_lost = {}) {
  WriteResult r = ResultOf(chip, step, std::move(line_lost));
  r.blocks_done = blocks_done;
  return r;
}

// A board of another writer chip (each chip written, at the step where a
// board of one of the others leaves it): the CPU menu, and the other
// chips by name, not the cable.
TEST(OutcomeHintText, ABoardOfAnotherWriterChipNamesTheCpuMenu) {
  struct Case {
    Chip written;
    Step at;
    const char* others;
  } cases[] = {
      {Chip::H8_3048F, Step::WriteStartSilent, "H8/3052F か H8/3067F"},
      {Chip::H8_3052F, Step::BlockQuerySilent, "H8/3048F か H8/3067F"},
      {Chip::H8_3067F, Step::BlockQuerySilent, "H8/3048F か H8/3052F"},
      {Chip::H8_3067F, Step::BlockNumberSilent, "H8/3048F か H8/3052F"},
  };
  for (const Case& c : cases) {
    const std::string text = OutcomeHintText(EndedAt(c.written, c.at));
    EXPECT_TRUE(Has(text, U("CPU メニュー"))) << text;
    EXPECT_TRUE(Has(text, U(c.others))) << text;
    EXPECT_TRUE(Has(text, U(std::string(RowOf(c.written).name).c_str()))) << text;
    EXPECT_FALSE(Has(text, U("ケーブル"))) << text;
  }
  // After a block was taken the same silence is the board stopping.
  const std::string later = OutcomeHintText(EndedAt(Chip::H8_3052F, Step::BlockQuerySilent, 1));
  EXPECT_TRUE(Has(later, U("応答が止まりました"))) << later;
}

TEST(OutcomeHintText, AWrongEchoIsAGarbledLineAndAnUnconfirmedRateTheClock) {
  for (Step step : {Step::DataEchoWrong, Step::BlockNumberWrong, Step::BlockNumberLowWrong}) {
    const std::string text = OutcomeHintText(EndedAt(Chip::H8_3067F, step));
    EXPECT_TRUE(Has(text, U("通信が乱れています"))) << text;
    EXPECT_FALSE(Has(text, U("応答が止まりました"))) << text;
  }
  for (Step step : {Step::ConfirmSilent, Step::ConfirmRefused}) {
    const std::string text = OutcomeHintText(EndedAt(Chip::H8_3069F, step));
    EXPECT_TRUE(Has(text, U("VALSET で入力したクロック"))) << text;
  }
}

// Every block taken, then the line gone while the flash was checked.
TEST(OutcomeHintText, ALineGoneDuringTheCheckIsToldSo) {
  const std::string text = OutcomeHintText(EndedAt(Chip::H8_3069F, Step::Success, 2, "hang-up"));
  EXPECT_TRUE(Has(text, U("照合の途中で回線が切れました"))) << text;
  EXPECT_FALSE(Has(text, U("照合できませんでした"))) << text;
  EXPECT_TRUE(OutcomeHintText(EndedAt(Chip::H8_3069F, Step::Success, 2)).empty());
}

}  // namespace
}  // namespace kakikomi::window
