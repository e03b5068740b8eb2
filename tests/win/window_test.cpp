// The Win32 window under Wine: the real Flash window, RS232の設定, VALUE SET
// and message boxes, driven by their messages; boxes answered through the
// dialogs seam; each chip written on the board simulated in process.
#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "app/logic/program.h"
#include "app/logic/window_facts.h"
#include "app/logic/write_runner.h"
#include "app/win32/dialogs.h"
#include "app/win32/flash_window.h"
#include "app/win32/in_process_board.h"
#include "app/win32/ui.h"
#include "app/win32/wide.h"
#include "flashwrite/flash_writer.h"
#include "serial/forwarding_port.h"
#include "serial/line_watch.h"
#include "serial/serial_link.h"
#include "settings/com_settings.h"
#include "settings/program_folder.h"
#include "settings/single_instance.h"
#include "tests/support/srecord_text.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::win32 {
namespace {

// Window texts are UTF-16. As UTF-8 they compare with the string literals here and print readably
// when a check fails.
std::string U(const std::wstring& w) { return Utf8(w); }
std::string TextOfId(const Win32Flash& w, int id) { return Utf8(TextOf(w.Control(id))); }
bool Checked(HMENU menu, int id) {
  return (GetMenuState(menu, static_cast<UINT>(id), MF_BYCOMMAND) & MF_CHECKED) != 0;
}
// The buffer starts as zeros, so an id the menu does not hold gives an empty text. The "&" before
// an access key stays in, and a text longer than 127 characters is cut.
std::string MenuText(HMENU menu, int id) {
  wchar_t text[128] = {};
  GetMenuStringW(menu, static_cast<UINT>(id), text, 128, MF_BYCOMMAND);
  return Utf8(text);
}

// Boxes answered from a script; a box may be let through to the real one.
class ScriptedBoxes : public Win32Dialogs {
 public:
  // What a test can check of a box afterwards. The detail text and the icon are not kept; by_enter
  // is the answer the Enter key stands for.
  struct Shown {
    std::string text;
    Buttons buttons;
    Answer by_enter;
  };
  std::vector<Shown> shown;
  // Used from the front, one for each question. A box with only an OK button takes none, so a test
  // queues answers for its questions alone.
  std::deque<Answer> answers;
  // Runs while the box counts as shown and before it is answered, so a test can look at the
  // window's state at that very moment. Its argument refers into shown, so it must not open
  // another box and then go on using it.
  std::function<void(const Shown&)> on_box;
  std::deque<std::function<void(window::Rsset32Model&)>> serial_scripts;
  std::deque<std::function<void(window::ValsetModel&)>> value_scripts;
  bool real_boxes = false;

  // ASSERT returns from this function at once, so an unscripted call fails the test and leaves the
  // model as it was. The script is taken off the queue before it runs, so a dialog opened from
  // within it would get the next one.
  void SerialSettings(window::Rsset32Model& model) override {
    ASSERT_FALSE(serial_scripts.empty()) << "unscripted RS232の設定";
    auto s = std::move(serial_scripts.front());
    serial_scripts.pop_front();
    s(model);
  }
  void ValueEntry(window::ValsetModel& model) override {
    ASSERT_FALSE(value_scripts.empty()) << "unscripted VALUE SET";
    auto s = std::move(value_scripts.front());
    value_scripts.pop_front();
    s(model);
  }

 protected:
  // The box is recorded first, then on_box runs, and only then is the answer chosen, so shown also
  // holds boxes that went to the real dialogs or had no answer. A question without an answer uses
  // ADD_FAILURE, since ASSERT works only in functions returning void, and goes on with No.
  Answer Box(const std::string& text, const std::string& detail, Buttons buttons, Icon icon,
             Answer by_enter, bool closable) override {
    shown.push_back({text, buttons, by_enter});
    if (on_box) on_box(shown.back());
    if (real_boxes) return Win32Dialogs::Box(text, detail, buttons, icon, by_enter, closable);
    if (buttons == Buttons::Ok) return Answer::Ok;
    if (answers.empty()) {
      ADD_FAILURE() << "unanswered question: " << text;
      return Answer::No;
    }
    const Answer a = answers.front();
    answers.pop_front();
    return a;
  }
};

// Two runs with a gap between them, 0 to 299 and 0x1000 to 0x1027, so some blocks can have no
// data. The remainders keep each value below 0xFF, which is what erased flash reads as: address 0
// holds 1, address 299 holds 2094 % 255 = 54, and 0x1000 holds 4096 % 200 = 96. A byte that was
// not written therefore cannot pass for a written one.
std::map<uint32_t, uint8_t> UserImage() {
  std::map<uint32_t, uint8_t> bytes;
  for (uint32_t a = 0; a < 300; ++a) bytes[a] = static_cast<uint8_t>((a * 7 + 1) % 255);
  for (uint32_t a = 0x1000; a < 0x1000 + 40; ++a) bytes[a] = static_cast<uint8_t>(a % 200);
  return bytes;
}

// A port that lets a test act on the window's thread at the n-th send.
class Interrupting : public ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;
  // Counted from 1 over the sends since the port was made; -1 matches none. The action runs before
  // that send is passed on, and view must be set by then.
  int at_write = -1;
  std::function<void()> action;
  window::FlashView* view = nullptr;
  int writes = 0;
  bool Write(int h, const uint8_t* d, int n) override {
    if (++writes == at_write && action) view->RunOnWindow(action);
    return ForwardingPort::Write(h, d, n);
  }
};

// kakikomi.exe as main puts it together for --simulate, with a file of its
// own in Text1.
class Program {
 public:
  // Bytes go from the writer through wrapped and watch to the board. The order below matters: the
  // settings are filled before Load, the window exists before its handle goes to the boxes, and
  // the runner is in place before a test can click.
  explicit Program(Chip chip) : board(chip, clock) {
    watch = std::make_unique<LineWatch>(board);
    wrapped = std::make_unique<Interrupting>(*watch);
    settings = std::make_unique<Settings>(IniPathFor(folder.path()));
    const std::string mot = folder.Write("prog.mot", test::SRecordFile(UserImage(), '1'));
    settings->WriteIniString("File", "FLASHFileName", mot);
    settings->WriteIniString("CPU", "CPUName", NumberText(static_cast<int>(chip)));
    // In hundredths of a MHz, so 2000 is 20 MHz, the clock the board is reset with below.
    settings->WriteIniString("CPU", "Clk69", " 2000");
    flash = std::make_unique<Win32Flash>(*settings, boxes);
    EXPECT_TRUE(flash->Create(SW_SHOWNORMAL));
    boxes.SetMainWindow(flash->hwnd());
    wrapped->view = flash.get();
    op = std::make_unique<window::WindowOperator>(flash->logic(), *settings);
    op->SetLineWatch(watch.get());
    // The writer gets the address of the window logic's stop flag, so a stop asked for in the
    // window reaches a write under way.
    writer = std::make_unique<FlashWriter>(*wrapped, clock, &flash->logic().Stop());
    runner = std::make_unique<window::FlashWriterRunner>(*writer, *op, flash->logic(), *settings,
                                                         folder.path(), KAKIKOMI_WRITERS_DIR);
    runner->device_override = "simulated board";
    // Kept so that a failed check can print the message the write ended with.
    runner->after_write = [this](const WriteResult& r) { result = r; };
    // Stands for the user resetting the board before a write. A test that needs another clock
    // replaces this hook.
    runner->before_write = [this](Chip) { board.Reset(20.0); };
    flash->logic().SetWriteRunner(runner.get());
    // No devices are listed, so the outcome does not depend on the serial ports of the machine
    // running the test.
    flash->logic().SetPortLister(
        [](const std::array<std::string, 3>&) { return std::vector<SerialDevice>{}; });
    flash->logic().Load();
  }

  // Clicks the control and runs the window's messages until the write has
  // ended.
  void Click(int id) { SendMessageW(flash->Control(id), BM_CLICK, 0, 0); }
  // A zero high word and a zero lParam are what a menu choice sends, so this takes the same way as
  // picking the item by hand.
  void Command(int id) { SendMessageW(flash->hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  // Gives false when the write is still going at the limit. The wait ends after 20 ms even without
  // a message, so the end of a write is noticed in a quiet queue; the last RunPending handles what
  // was posted just as the write ended.
  bool RunUntilIdle(int limit_ms = 60000) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(limit_ms);
    while (flash->logic().Writing() && GetTickCount() < end) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      if (!flash->RunPending()) break;
    }
    flash->RunPending();
    return !flash->logic().Writing();
  }

  // Members are destroyed from the last to the first, so the order is part of the design: the
  // runner goes before the writer, window and settings it refers to, the board before its clock,
  // and the folder last, when nothing uses its files.
  test::TempDir folder{"win-window"};
  VirtualClock clock;
  InProcessBoard board;
  std::unique_ptr<LineWatch> watch;
  std::unique_ptr<Interrupting> wrapped;
  std::unique_ptr<Settings> settings;
  ScriptedBoxes boxes;
  std::unique_ptr<Win32Flash> flash;
  std::unique_ptr<window::WindowOperator> op;
  std::unique_ptr<FlashWriter> writer;
  std::unique_ptr<window::FlashWriterRunner> runner;
  WriteResult result;
};

TEST(Win32Window, TheControlsAndTheMenuCarryTheirTextsAndChecks) {
  Program p(Chip::H8_3048F);
  Win32Flash& w = *p.flash;
  EXPECT_EQ(U(TextOf(w.hwnd())), "FLASH");
  EXPECT_EQ(TextOfId(w, kIdWrite0), "書込み");
  EXPECT_EQ(TextOfId(w, kIdFile), "ファイルの指定");
  EXPECT_EQ(TextOfId(w, kIdCancel), "End");
  EXPECT_EQ(TextOfId(w, kIdText3_1), "H8/3048F");
  EXPECT_EQ(TextOfId(w, kIdLabel1_3), "64kB");
  EXPECT_EQ(TextOfId(w, kIdLabel1_4), "128kB");
  EXPECT_EQ(TextOfId(w, kIdText1), p.folder.File("prog.mot"));
  EXPECT_EQ(MenuText(w.Menu(), kIdFast), "高速書込み(&F)");
  EXPECT_EQ(MenuText(w.Menu(), kIdRsset32), "RS232の設定(&R)...");
  EXPECT_TRUE(Checked(w.Menu(), kIdCpu0));
  EXPECT_TRUE(Checked(w.Menu(), kIdVerify));
  EXPECT_FALSE(Checked(w.Menu(), kIdFast));
  // The CPU menu by its command: one check mark, the scale, stored at once.
  p.Command(kIdCpu0 + 3);
  // The four CPU items follow each other from kIdCpu0, so exactly the one at offset 3 may carry
  // the mark.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Checked(w.Menu(), kIdCpu0 + i), i == 3) << i;
  EXPECT_EQ(TextOfId(w, kIdText3_1), "H8/3069F");
  EXPECT_EQ(TextOfId(w, kIdLabel1_3), "256kB");
  EXPECT_EQ(TextOfId(w, kIdLabel1_4), "512kB");
  // The fallback 0 differs from the 3 expected, so a key that was not stored fails the check.
  EXPECT_EQ(p.settings->ReadIniInt("CPU", "CPUName", 0), 3);
  p.Command(kIdFast);
  EXPECT_TRUE(Checked(w.Menu(), kIdFast));
  EXPECT_EQ(p.settings->ReadIniString("Write", "Fast"), "1");
  // The window is drawn in its cyan, Picture1 white.
  EXPECT_EQ(w.Picture1Pixel(0, 0), RGB(255, 255, 255));
  HDC dc = GetDC(w.hwnd());
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(128, 255, 255));
  ReleaseDC(w.hwnd(), dc);
}

// Another monitor's DPI: the controls keep their twips, the bar its lines.
TEST(Win32Window, ADpiChangeLaysTheWindowOutAgain) {
  Program p(Chip::H8_3052F);
  Win32Flash& w = *p.flash;
  const int dpi = w.Dpi();
  auto width_of = [&](int id) {
    RECT r{};
    GetWindowRect(w.Control(id), &r);
    return r.right - r.left;
  };
  const int write0 = width_of(kIdWrite0);
  const int bar = w.Picture1Width();
  // Drawn before the change, to show that the line survives it. A twip is 1/1440 inch, so 1500
  // twips are 100 pixels at 96 DPI and 200 at 192.
  w.DrawBarLine(1500, window::kSentColour);
  RECT suggested{};
  GetWindowRect(w.hwnd(), &suggested);
  suggested.right = suggested.left + (suggested.right - suggested.left) * 2;
  suggested.bottom = suggested.top + (suggested.bottom - suggested.top) * 2;
  // Windows sends the new DPI in both halves of wParam and the suggested window rectangle in
  // lParam. SendMessage returns after the window has handled it, so the sizes can be read right
  // away.
  SendMessageW(w.hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi * 2, dpi * 2),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(w.Dpi(), dpi * 2);
  // Twips are rounded to whole pixels at each DPI, so twice the old width may be off by a pixel or
  // two.
  EXPECT_NEAR(width_of(kIdWrite0), write0 * 2, 2);
  EXPECT_NEAR(w.Picture1Width(), bar * 2, 2);
  const int column = w.Picture1Column(1500);
  EXPECT_EQ(w.Picture1Pixel(column, 0), RGB(255, 0, 0));
  // Three pixels further must be white: the line is drawn anew at its place, not stretched into a
  // broad band.
  EXPECT_EQ(w.Picture1Pixel(column + 3, 0), RGB(255, 255, 255));
}

// RS232の設定 and VALUE SET at another monitor's DPI: each control at its
// twips for the new DPI, in a face made for it, the dialog where the system
// suggests.
TEST(Win32Window, ADpiChangeLaysTheDialogsOutAgain) {
  Program p(Chip::H8_3069F);
  ComSettings com;
  int16_t ignored = 0;
  window::Rsset32Model serial(com, ignored, p.boxes, window::Rsset32Model::Purpose::Settings);
  Rsset32Window rsset32(serial, p.flash->hwnd());
  std::string value = "20";
  window::ValsetModel valset({"H8/3069Fのクロックを", "入力してください。", ""}, value, 2);
  ValsetWindow value_set(valset, p.flash->hwnd());
  const struct {
    HWND dialog;
    int button;  // a control that must grow with the DPI
    int list;    // one more, of another class
  } cases[] = {{rsset32.hwnd(), kIdCmdSet0, kIdRsSet0},
               {value_set.hwnd(), kIdCommand1_0, kIdValText1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U(TextOf(c.dialog)));
    const int dpi = DpiOf(c.dialog);
    auto rect_of = [&](int id) {
      RECT r{};
      GetWindowRect(GetDlgItem(c.dialog, id), &r);
      // Maps both corners from the screen to the dialog's client area, so the positions compared
      // later do not change when the dialog itself moves.
      MapWindowPoints(nullptr, c.dialog, reinterpret_cast<POINT*>(&r), 2);
      return r;
    };
    auto font_height = [&](int id) {
      LOGFONTW lf{};
      GetObjectW(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(c.dialog, id), WM_GETFONT, 0, 0)),
                 sizeof lf, &lf);
      // A negative lfHeight gives the character height, a positive one the cell height; only the
      // size matters here.
      return lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    };
    const RECT button = rect_of(c.button), list = rect_of(c.list);
    const LONG face = font_height(c.button);
    RECT suggested{};
    GetWindowRect(c.dialog, &suggested);
    // The left edge moves before the width is worked out, so the width is not simply doubled: from
    // 100 to 400 becomes 140 to 140 + 260 * 2 = 660, 520 wide. A dialog that ignored the
    // suggestion and doubled itself to 600 would fail the last two checks.
    suggested.left += 40;
    suggested.right = suggested.left + (suggested.right - suggested.left) * 2;
    suggested.bottom = suggested.top + (suggested.bottom - suggested.top) * 2;
    SendMessageW(c.dialog, WM_DPICHANGED, MAKEWPARAM(dpi * 2, dpi * 2),
                 reinterpret_cast<LPARAM>(&suggested));
    const RECT button2 = rect_of(c.button), list2 = rect_of(c.list);
    EXPECT_NEAR(button2.right - button2.left, (button.right - button.left) * 2, 2);
    EXPECT_NEAR(button2.left, button.left * 2, 2);
    EXPECT_NEAR(button2.top, button.top * 2, 2);
    EXPECT_NEAR(list2.right - list2.left, (list.right - list.left) * 2, 2);
    EXPECT_NEAR(list2.left, list.left * 2, 2);
    EXPECT_NEAR(font_height(c.button), face * 2, 1);
    EXPECT_NEAR(font_height(c.list), face * 2, 1);
    RECT now{};
    GetWindowRect(c.dialog, &now);
    EXPECT_EQ(now.left, suggested.left);
    EXPECT_EQ(now.right - now.left, suggested.right - suggested.left);
  }
}

// A second copy for the same folder is refused with its box, before
// anything else of the start-up; another folder's copy runs.
TEST(Win32Window, ASecondCopyForTheSameFolderIsRefused) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  test::TempDir a("instance-a"), b("instance-b");
  ScriptedBoxes boxes;
  SingleInstance first(a.path());
  ASSERT_TRUE(first.Held());
  EXPECT_TRUE(window::BeginStartUp(a.path(), first, boxes));
  EXPECT_TRUE(boxes.shown.empty());
  // An accepted start enters its folder. Going back first lets the check below tell whether the
  // refused copy entered it too.
  std::filesystem::current_path(cwd);
  {
    SingleInstance second(a.path());
    EXPECT_FALSE(second.Held());
    EXPECT_FALSE(window::BeginStartUp(a.path(), second, boxes));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "すでに起動されています。");
    EXPECT_EQ(boxes.shown[0].buttons, Buttons::Ok);
    EXPECT_EQ(std::filesystem::current_path(), cwd) << "refused before the folder is entered";
  }
  SingleInstance other(b.path());
  EXPECT_TRUE(other.Held());
  // Windows does not remove a folder that is a process's current one, so the test leaves any it
  // may have entered before the temporary folders go.
  std::filesystem::current_path(cwd);
}

class EveryChip : public ::testing::TestWithParam<Chip> {};

TEST_P(EveryChip, WritesTheSimulatedBoardWithTheBarDrawn) {
  Program p(GetParam());
  // Only this chip is expected to ask about its clock. With no answer queued for the others, a
  // question from one of them fails the test.
  if (GetParam() == Chip::H8_3069F) p.boxes.answers.push_back(Answer::Yes);  // 20 MHz is right
  bool disabled_during = false;
  p.boxes.on_box = [&](const ScriptedBoxes::Shown& box) {
    if (getenv("KK_DBG")) fprintf(stderr, "box: %s\n", box.text.c_str());
    // The success box comes while the write is still being wound up, so the button must be
    // disabled at this point and enabled once the write has ended.
    if (box.text == "書き込みが成功しました。")
      disabled_during = !IsWindowEnabled(p.flash->Control(kIdWrite0));
  };
  p.Click(kIdWrite0);
  ASSERT_TRUE(p.RunUntilIdle());
  ASSERT_FALSE(p.boxes.shown.empty());
  EXPECT_EQ(p.boxes.shown.front().text, "ブート・モードにしてリセット・スタートしてください。");
  EXPECT_EQ(p.boxes.shown.back().text, "書き込みが成功しました。") << p.result.message;
  EXPECT_TRUE(disabled_during);
  EXPECT_TRUE(IsWindowEnabled(p.flash->Control(kIdWrite0)));
  const auto& flash = p.board.port().target().Flash();
  for (const auto& [address, value] : UserImage()) ASSERT_EQ(flash.at(address), value) << address;
  // Picture1: each pixel column shows the last line drawn in it, red for a
  // block sent, blue for one left out, from its top to its bottom; right
  // of the last line the bar is white.
  const Win32Flash& w = *p.flash;
  const ChipRow& row = RowOf(GetParam());
  const auto bytes = UserImage();
  const auto size = static_cast<uint32_t>(row.block_size);
  // A chip that leaves erased blocks out has a line for each of its blocks; the others stop at the
  // block with the last byte. That byte is at 4135, so with blocks of 128 bytes (4135 + 128) / 128
  // gives 33 blocks, 0 to 32.
  const int blocks = row.erased_blocks_left_out
                         ? row.blocks
                         : static_cast<int>((bytes.rbegin()->first + size) / size);
  std::map<int, COLORREF> last;
  for (int j = 0; j < blocks; ++j) {
    const uint32_t from = static_cast<uint32_t>(j) * size;
    // The first byte at or after the block's start decides. With blocks of 128 bytes, block 2
    // finds 256 and has data; block 3 starts at 384, finds 4096, past its end at 512, and has
    // none.
    const auto at = bytes.lower_bound(from);
    const bool data = at != bytes.end() && at->first < from + size;
    // Several blocks can fall on one pixel column. The blocks are taken in rising order and a
    // later one replaces the entry, as its line covers the earlier one on the bar.
    last[w.Picture1Column(window::BarTwips(row.chip, j))] =
        !row.erased_blocks_left_out || data ? RGB(255, 0, 0) : RGB(0, 0, 255);
  }
  for (const auto& [column, colour] : last) {
    // A line past the picture's right edge has no pixel to read.
    if (column >= w.Picture1Width()) continue;
    ASSERT_EQ(w.Picture1Pixel(column, 0), colour) << "column " << column;
    ASSERT_EQ(w.Picture1Pixel(column, w.Picture1Height() - 1), colour) << "column " << column;
  }
  const int beyond = last.rbegin()->first + 1;
  if (beyond < w.Picture1Width()) {
    EXPECT_EQ(w.Picture1Pixel(beyond, 0), RGB(255, 255, 255));
  }
  EXPECT_NE(TextOfId(w, kIdLabel1_7).find("通信速度 "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Win32, EveryChip,
                         ::testing::Values(Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F,
                                           Chip::H8_3069F));

// Esc during a write asks; Yes stops it and the window goes.
TEST(Win32Window, EscDuringAWriteAsksAndYesStops) {
  Program p(Chip::H8_3052F);
  // Late enough that the write is well under way when the key comes.
  p.wrapped->at_write = 200;
  p.wrapped->action = [&] {
    // Made by hand and given to TakeKey directly, so the test does not depend on which window has
    // the system's keyboard input.
    MSG esc{};
    esc.hwnd = p.flash->Control(kIdWrite0);
    esc.message = WM_KEYDOWN;
    esc.wParam = VK_ESCAPE;
    EXPECT_TRUE(p.flash->TakeKey(esc));
  };
  p.boxes.answers.push_back(Answer::Yes);
  p.Click(kIdWrite0);
  ASSERT_TRUE(p.RunUntilIdle());
  std::vector<std::string> texts;
  for (const auto& b : p.boxes.shown) texts.push_back(b.text);
  // Stops here if boxes are missing, since texts[1] is read next. The first box is the request to
  // reset the board, the second the stop question, the last the outcome.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[1], "書込み中です。中断しますか？");
  // Enter stands for No, so a stray Enter does not stop a write.
  EXPECT_EQ(p.boxes.shown[1].by_enter, Answer::No);
  EXPECT_EQ(
      texts.back(),
      "書込みを中断しました。ボードをブート・モードでリセットし、もう一度書き込んでください。");
  EXPECT_TRUE(p.flash->Destroyed());
  EXPECT_FALSE(p.board.port().is_open());
}

// A real message box: caption FLASH, the stop question's Enter is いいえ,
// and CloseQuestion closes it as いいえ.
TEST(Win32Window, TheStopQuestionIsARealBoxThatTheWriteCanClose) {
  Program p(Chip::H8_3052F);
  p.boxes.real_boxes = true;
  struct Seen {
    std::string caption;
    bool no_is_default = false;
  } seen;
  // A timer procedure is a plain function and its lambda can capture nothing, so it reaches the
  // test's objects through these statics.
  static Seen* seen_now = nullptr;
  static Win32Dialogs* dialogs_now = nullptr;
  seen_now = &seen;
  dialogs_now = &p.boxes;
  // Set before the question is asked, because Ask does not return until the box has closed. The
  // timer belongs to no window, so the box's own message loop runs it; it ends itself at once by
  // the id the system gave it, and so fires once.
  SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HWND box = GetActiveWindow();
    seen_now->caption = Utf8(TextOf(box));
    HWND no = GetDlgItem(box, IDNO);
    seen_now->no_is_default = (GetWindowLongW(no, GWL_STYLE) & BS_DEFPUSHBUTTON) != 0;
    dialogs_now->CloseQuestion();
  });
  const Answer a =
      p.boxes.Ask("書込み中です。中断しますか？", Buttons::YesNo, Icon::Exclamation, Answer::No);
  EXPECT_EQ(a, Answer::No);
  EXPECT_EQ(seen.caption, "FLASH");
  EXPECT_TRUE(seen.no_is_default);
}

// The keyboard stays with the window's controls: a box gives it back to
// the control that had it, and a write moves it from 書込み to End while
// 書込み is disabled and back after, so Space never presses End unasked.
TEST(Win32Window, TheKeyboardStaysWithTheControlThatHadIt) {
  Program p(Chip::H8_3052F);
  SetForegroundWindow(p.flash->hwnd());
  HWND file = p.flash->Control(kIdFile);
  SetFocus(file);
  ASSERT_EQ(GetFocus(), file);
  p.boxes.real_boxes = true;
  // Presses OK from within the box's message loop, as Message blocks until the box has gone.
  SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    SendMessageW(GetActiveWindow(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  p.boxes.Message("ポート番号が変更されていません", Buttons::Ok, Icon::None);
  // Lets messages still waiting after the box be handled before the focus is read.
  p.flash->RunPending();
  EXPECT_EQ(GetFocus(), file) << "after a box";
  p.boxes.real_boxes = false;

  HWND write = p.flash->Control(kIdWrite0);
  HWND end = p.flash->Control(kIdCancel);
  SetFocus(write);
  HWND during = nullptr;
  // The success box is the moment to look: the write button is still disabled, and a disabled
  // control cannot use the keyboard.
  p.boxes.on_box = [&](const ScriptedBoxes::Shown& box) {
    if (box.text == "書き込みが成功しました。") during = GetFocus();
  };
  p.Click(kIdWrite0);
  ASSERT_TRUE(p.RunUntilIdle());
  EXPECT_EQ(during, end) << "while 書込み is disabled";
  EXPECT_EQ(GetFocus(), write) << "after the write";
}

// RS232の設定, the real window, driven by its messages from the menu: Esc
// does not close it, 設定 stores [COM] and the device typed.
TEST(Win32Window, Rsset32FromTheMenuStoresComAndTheDevice) {
  Program p(Chip::H8_3052F);
  bool esc_kept_it = false;
  // The script makes the real dialog on the model the menu command handed over and sends its
  // messages itself, so no modal loop is needed.
  p.boxes.serial_scripts.push_back([&](window::Rsset32Model& model) {
    Rsset32Window d(model, p.flash->hwnd());
    EXPECT_EQ(U(TextOf(d.hwnd())), "RS232の設定");
    HWND port = d.Control(kIdRsSet0 + 4);
    EXPECT_EQ(SendMessageW(port, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(d.Control(kIdRsSet0), CB_GETCOUNT, 0, 0), 10);
    // IDCANCEL is what a dialog receives for Esc. The result is kept at once, because 設定 ends the
    // dialog further down.
    SendMessageW(d.hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    esc_kept_it = !d.Done();
    SendMessageW(port, CB_SETCURSEL, 2, 0);
    // CB_SETCURSEL does not notify the parent, so the test sends the CBN_SELCHANGE a user's choice
    // would cause. The device is typed after it, so that it belongs to the port at index 2.
    SendMessageW(d.hwnd(), WM_COMMAND, MAKEWPARAM(kIdRsSet0 + 4, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(port));
    SetWindowTextW(d.Control(kIdRsDev), L"\\\\.\\COM7");
    // No notification follows this choice, yet index 9 must be stored when 設定 is clicked.
    SendMessageW(d.Control(kIdRsSet0), CB_SETCURSEL, 9, 0);
    SendMessageW(d.Control(kIdCmdSet0), BM_CLICK, 0, 0);
    EXPECT_TRUE(d.Done());
  });
  p.Command(kIdRsset32);
  EXPECT_TRUE(esc_kept_it);
  // Read back from the settings, not from the model, so the check covers the storing as well.
  const ComSettings stored = ReadComSettings(*p.settings);
  EXPECT_EQ(stored.ComPortIndex, 2);
  EXPECT_EQ(stored.BaudIndex, 9);
  EXPECT_EQ(ComDeviceName(*p.settings, 2), "\\\\.\\COM7");
}

// VALUE SET, the real window: the 3069F's clock entered and Enter pressed.
TEST(Win32Window, ValsetTakesTheClockOnEnter) {
  Program p(Chip::H8_3069F);
  p.board.Reset(16.0);
  // Replaces the hook that would put the board back to 20 MHz just before the write.
  p.runner->before_write = [&](Chip) { p.board.Reset(16.0); };
  p.boxes.answers.push_back(Answer::No);  // 20 MHz is not right
  p.boxes.value_scripts.push_back([&](window::ValsetModel& model) {
    ValsetWindow d(model, p.flash->hwnd());
    EXPECT_EQ(U(TextOf(d.hwnd())), "VALUE SET");
    // The stored clock, 2000 hundredths of a MHz, is offered as 20.
    EXPECT_EQ(U(TextOf(d.Control(kIdValText1))), "20");
    SetWindowTextW(d.Control(kIdValText1), L"16");
    // IDOK is what a dialog receives for Enter.
    SendMessageW(d.hwnd(), WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    EXPECT_TRUE(d.Done());
  });
  p.Click(kIdWrite0);
  ASSERT_TRUE(p.RunUntilIdle());
  EXPECT_EQ(p.boxes.shown.back().text, "書き込みが成功しました。") << p.result.message;
  // The 16 typed is stored as 16 * 100 = 1600, in place of the 2000 the program started with.
  EXPECT_EQ(p.settings->ReadIniInt("CPU", "Clk69", 0), 1600);
}

}  // namespace
}  // namespace kakikomi::win32
