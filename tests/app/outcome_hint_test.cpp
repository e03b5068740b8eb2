// The window's words under a failed write's message: what the user should
// check, by the cause the hint names.
#include "app/outcome_hint.h"

#include <gtest/gtest.h>

#include "flashwrite/outcomes.h"

namespace kakikomi::app {
namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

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
    const QString text = OutcomeHintText(EndedAt(c.written, c.at));
    EXPECT_TRUE(text.contains(U("CPU メニュー"))) << text.toStdString();
    EXPECT_TRUE(text.contains(U(c.others))) << text.toStdString();
    EXPECT_TRUE(text.contains(U(std::string(RowOf(c.written).name).c_str()))) << text.toStdString();
    EXPECT_FALSE(text.contains(U("ケーブル"))) << text.toStdString();
  }
  // After a block was taken the same silence is the board stopping.
  const QString later = OutcomeHintText(EndedAt(Chip::H8_3052F, Step::BlockQuerySilent, 1));
  EXPECT_TRUE(later.contains(U("応答が止まりました"))) << later.toStdString();
}

TEST(OutcomeHintText, AWrongEchoIsAGarbledLineAndAnUnconfirmedRateTheClock) {
  for (Step step : {Step::DataEchoWrong, Step::BlockNumberWrong, Step::BlockNumberLowWrong}) {
    const QString text = OutcomeHintText(EndedAt(Chip::H8_3067F, step));
    EXPECT_TRUE(text.contains(U("通信が乱れています"))) << text.toStdString();
    EXPECT_FALSE(text.contains(U("応答が止まりました"))) << text.toStdString();
  }
  for (Step step : {Step::ConfirmSilent, Step::ConfirmRefused}) {
    const QString text = OutcomeHintText(EndedAt(Chip::H8_3069F, step));
    EXPECT_TRUE(text.contains(U("VALSET で入力したクロック"))) << text.toStdString();
  }
}

// Every block taken, then the line gone while the flash was checked.
TEST(OutcomeHintText, ALineGoneDuringTheCheckIsToldSo) {
  const QString text = OutcomeHintText(EndedAt(Chip::H8_3069F, Step::Success, 2, "hang-up"));
  EXPECT_TRUE(text.contains(U("照合の途中で回線が切れました"))) << text.toStdString();
  EXPECT_FALSE(text.contains(U("照合できませんでした"))) << text.toStdString();
  EXPECT_TRUE(OutcomeHintText(EndedAt(Chip::H8_3069F, Step::Success, 2)).isEmpty());
}

}  // namespace
}  // namespace kakikomi::app
