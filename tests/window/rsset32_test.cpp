// The rules of RS232の設定 with no toolkit: what its lists select as it
// loads, the device behind each port, and what OK takes and refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/logic/rsset32_model.h"
#include "recording_view.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::window {
namespace {

using testing::ScriptedDialogs;

const char kPortUnchanged[] = "ポート番号が変更されていません";

ComSettings Start() {
  ComSettings s;
  s.ComPortIndex = 0;
  s.BaudIndex = 4;
  s.ParityIndex = 0;
  s.RxCRLF = 0;
  s.TxCRLF = 1;
  return s;
}

std::array<int, 6> SelectedOf(const Rsset32Model& m) {
  std::array<int, 6> chosen{};
  for (int i = 0; i < 6; ++i) chosen[static_cast<std::size_t>(i)] = m.Selected(i);
  return chosen;
}

// Each list selects the stored value; a value with no item (a hand-edited
// file) selects none, and OK then keeps it.
TEST(Rsset32Rules, TheListsSelectTheStoredValuesAndOkKeepsOnesWithNoItem) {
  ComSettings s;
  s.BaudIndex = 5;
  s.DataSizeIndex = 0;
  s.StopBitIndex = 1;
  s.ParityIndex = 2;
  s.ComPortIndex = 2;
  s.FlowIndex = 1;
  int16_t ignored = 1;
  ScriptedDialogs dialogs;
  Rsset32Model model(s, ignored, dialogs);
  EXPECT_EQ(SelectedOf(model), (std::array<int, 6>{5, 0, 1, 2, 2, 1}));
  EXPECT_EQ(Rsset32Lists()[0].items.size(), 10u);
  EXPECT_EQ(std::string(Rsset32Lists()[0].items[9]), "115200");
  EXPECT_EQ(std::string(Rsset32Lists()[kPortList].items[2]), "COM3");

  ComSettings odd = Start();
  odd.BaudIndex = 10;
  odd.FlowIndex = 7;
  Rsset32Model hand_edited(odd, ignored, dialogs);
  std::array<int, 6> chosen = SelectedOf(hand_edited);
  EXPECT_EQ(chosen[0], -1);
  EXPECT_EQ(chosen[5], -1);
  chosen[kPortList] = 1;
  EXPECT_TRUE(hand_edited.Ok(chosen));
  EXPECT_EQ(odd.BaudIndex, 10);
  EXPECT_EQ(odd.FlowIndex, 7);
  EXPECT_EQ(odd.ComPortIndex, 1);
}

// After a port that would not open, OK wants another port: another number,
// or another device behind the same one. Refused, it says so and the
// dialog stays; the lists' values are taken either way, the line-end
// conversions switched off, and the ignored send errors reset only on an
// OK taken. From the menu any OK is taken.
TEST(Rsset32Rules, OkAfterAFailedOpeningWantsAnotherPort) {
  const struct {
    const char* name;
    Rsset32Model::Purpose purpose;
    int port;
    const char* device;  // typed for COM1; nullptr: none
    bool taken;
  } cases[] = {
      {"the same port", Rsset32Model::Purpose::RetryOpening, 0, nullptr, false},
      {"COM2", Rsset32Model::Purpose::RetryOpening, 1, nullptr, true},
      {"another device behind COM1", Rsset32Model::Purpose::RetryOpening, 0, "/dev/ttyUSB7", true},
      {"the same device typed again", Rsset32Model::Purpose::RetryOpening, 0, "/dev/ttyUSB0",
       false},
      {"the same port, from the menu", Rsset32Model::Purpose::Settings, 0, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComSettings s = Start();
    int16_t ignored = 1;
    ScriptedDialogs dialogs;
    Rsset32Model model(s, ignored, dialogs, c.purpose);
    model.OfferDevices({"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0"}, {});
    if (c.device) model.SetDevice(0, c.device);
    std::array<int, 6> chosen = SelectedOf(model);
    chosen[0] = 5;
    chosen[3] = 1;
    chosen[kPortList] = c.port;
    EXPECT_EQ(model.Ok(chosen), c.taken);
    EXPECT_EQ(model.Accepted(), c.taken);
    EXPECT_EQ(s.BaudIndex, 5);
    EXPECT_EQ(s.ParityIndex, 1);
    EXPECT_EQ(s.ComPortIndex, c.port);
    EXPECT_EQ(s.TxCRLF, 0);
    EXPECT_EQ(s.RxCRLF, 0);
    EXPECT_EQ(ignored, c.taken ? 0 : 1);
    if (c.taken) {
      EXPECT_TRUE(dialogs.boxes.empty());
    } else {
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].text, kPortUnchanged);
      EXPECT_EQ(dialogs.boxes[0].buttons, Buttons::Ok);
    }
  }
}

// The port list tells the device behind each port and whether it is there;
// a device typed is taken without its blanks, an item's text stands for its
// name, and nothing typed keeps the device.
TEST(Rsset32Rules, EachPortTellsItsDevice) {
  test::TempDir dir("rsset32");
  const std::string there = dir.Write("ttyUSB7", "");
  ComSettings s = Start();
  int16_t ignored = 0;
  ScriptedDialogs dialogs;
  Rsset32Model model(s, ignored, dialogs);
  SerialDevice held;
  held.device = "/dev/ttyACM0";
  held.holders = {{4242, "minicom"}};
  model.OfferDevices({there, "/dev/kakikomi-none", "/dev/null"}, {held});
  EXPECT_EQ(model.PortTip(0), "COM1 = " + there);
  EXPECT_EQ(model.PortTip(1), "COM2 = /dev/kakikomi-none（見つかりません）");
  EXPECT_EQ(model.PortTip(2), "COM3 = /dev/null");
  ASSERT_EQ(model.DeviceItems().size(), 1u);
  EXPECT_EQ(model.DeviceItems()[0].text, "/dev/ttyACM0（pid 4242 (minicom) が使用中）");
  model.SetDevice(1, model.DeviceItems()[0].text);
  EXPECT_EQ(model.DeviceOf(1), "/dev/ttyACM0");
  model.SetDevice(2, "  /dev/ttyUSB3 ");
  EXPECT_EQ(model.DeviceOf(2), "/dev/ttyUSB3");
  model.SetDevice(2, "   ");
  EXPECT_EQ(model.DeviceOf(2), "/dev/ttyUSB3");
  EXPECT_EQ(model.Devices(), (std::array<std::string, 3>{there, "/dev/ttyACM0", "/dev/ttyUSB3"}));
}

}  // namespace
}  // namespace kakikomi::window
