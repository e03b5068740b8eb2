// The waits of the desktop program on a real pseudo-terminal: a wait sleeps
// in the event loop until a byte arrives, a window event is ready or its
// limit passes, with no timed wake-ups in between.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/event_wait_port.h"
#include "app/flash_window.h"
#include "app/gui_operator.h"
#include "scripted_dialogs.h"
#include "serial/forwarding_port.h"
#include "serial/posix_port.h"
#include "serial/serial_link.h"
#include "settings/program_folder.h"

namespace kakikomi::app {
namespace {

using testing::Find;
using testing::ScriptedDialogs;
using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

int64_t MsSince(SteadyClock::time_point t0) {
  return std::chrono::duration_cast<Ms>(SteadyClock::now() - t0).count();
}

// Counts the turns of the link's waiting loops: each call is one wake-up.
class CountingPort final : public ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;
  int waits = 0;
  void WaitInput(int h, int64_t us) override {
    ++waits;
    ForwardingPort::WaitInput(h, us);
  }
};

// Counts the notifier signals the event loop delivers: a descriptor that
// stays readable while watched shows up here by the thousand.
class SocketActivations final : public QObject {
 public:
  SocketActivations() { QCoreApplication::instance()->installEventFilter(this); }
  ~SocketActivations() override { QCoreApplication::instance()->removeEventFilter(this); }
  int count = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::SockAct) ++count;
    return QObject::eventFilter(watched, event);
  }
};

// Takes a posted event and notes when it ran.
class Receiver final : public QObject {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 7);
  SteadyClock::time_point ran{};
  bool event(QEvent* e) override {
    if (e->type() != kType) return QObject::event(e);
    ran = SteadyClock::now();
    return true;
  }
};

// Runs a write that is one wait of the link, as the Write command runs a
// chip's dialogue.
class OneWait final : public WriteRunner {
 public:
  explicit OneWait(SerialLink& link) : link_(link) {}
  bool returned = false;
  void Run(Chip) override {
    link_.WaitForInput(5000);
    returned = true;
  }

 private:
  SerialLink& link_;
};

// The program as main puts it together, on one end of a pseudo-terminal;
// the test plays the target on the other.
class EventWait : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    settings_ = std::make_unique<Settings>(IniPathFor(folder_.path().toStdString()));
    window_ = std::make_unique<Flash>(*settings_, dialogs_);
    op_ = std::make_unique<GuiOperator>(*window_);
    op_->SetMaxBlockMicros(Operator::kNoEventLimit);
    link_ = std::make_unique<SerialLink>(*settings_, counting_, clock_, *op_);
    link_->DeviceOverride = ptsname(master_);
    link_->LoadComSettings();
    ASSERT_EQ(link_->OpenComPort(), -1) << link_->LastOpenError;
  }
  void TearDown() override {
    if (writer_.joinable()) writer_.join();
    if (link_) link_->CloseComPort(link_->ComHandle);
    if (master_ >= 0) ::close(master_);
  }

  // The target sends n bytes now, and waits until the port sees them.
  void SendNow(int n) {
    for (int i = 0; i < n; ++i) {
      const uint8_t b = static_cast<uint8_t>(0x40 + i);
      ASSERT_EQ(::write(master_, &b, 1), 1);
    }
    for (int i = 0; i < 1000 && link_->InputCount() < n; ++i) std::this_thread::sleep_for(Ms(1));
    ASSERT_EQ(link_->InputCount(), n);
  }
  // The target sends n bytes after ms, from a thread of its own.
  void SendLater(int ms, int n, uint8_t first = 0x06) {
    writer_ = std::thread([this, ms, n, first] {
      std::this_thread::sleep_for(Ms(ms));
      for (int i = 0; i < n; ++i) {
        const uint8_t b = static_cast<uint8_t>(first + i);
        (void)!::write(master_, &b, 1);
      }
    });
  }

  int master_ = -1;
  QTemporaryDir folder_;
  std::unique_ptr<Settings> settings_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<Flash> window_;
  std::unique_ptr<GuiOperator> op_;
  PosixPort posix_;
  EventWaitPort port_{posix_};
  CountingPort counting_{port_};
  MonotonicClock clock_;
  std::unique_ptr<SerialLink> link_;
  std::thread writer_;
  SocketActivations activations_;
};

struct ArrivalCase {
  const char* name;
  int waiting_before;  // bytes already waiting when the wait starts
  int arriving;        // bytes the target sends during the wait
};
void PrintTo(const ArrivalCase& c, std::ostream* os) { *os << c.name; }

class EventWaitArrival : public EventWait, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(EventWaitArrival, WaitForInputReturnsWhenTheLastAwaitedByteArrives) {
  const ArrivalCase c = GetParam();
  SendNow(c.waiting_before);
  const int count = c.waiting_before + c.arriving;
  const auto t0 = SteadyClock::now();
  SendLater(200, c.arriving);
  EXPECT_TRUE(link_->WaitForInput(5000, count));
  const int64_t took = MsSince(t0);
  EXPECT_EQ(link_->InputCount(), count);
  // It waited for the bytes it asked for, and not for its limit.
  EXPECT_GE(took, 150);
  EXPECT_LT(took, 2500);
  // One wake-up per arriving byte and a few for stray events, not one a
  // millisecond: bytes already waiting must not keep waking the wait.
  EXPECT_LE(counting_.waits, c.arriving + 6);
  EXPECT_LE(activations_.count, c.arriving + 6);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    App, EventWaitArrival,
    ::testing::Values(
        ArrivalCase{.name = "FirstByte", .waiting_before = 0, .arriving = 1},
        ArrivalCase{.name = "MoreWhileSomeWait", .waiting_before = 1, .arriving = 2},
        ArrivalCase{.name = "ABurst", .waiting_before = 0, .arriving = 16}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(EventWait, ReceiveExactTakesTheByteAsItArrives) {
  auto& buffer = link_->TransferBuffer;
  buffer[0] = 0x55;
  const auto t0 = SteadyClock::now();
  SendLater(200, 1, 0xAA);
  EXPECT_EQ(link_->ReceiveExact(buffer, 1), 1);
  const int64_t took = MsSince(t0);
  EXPECT_EQ(buffer[0], 0xAA);
  EXPECT_GE(took, 150);
  EXPECT_LT(took, 900);  // its limit is 1002 ms
  EXPECT_LE(counting_.waits, 6);
}

struct SilenceCase {
  const char* name;
  int waiting_before;
};
void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class EventWaitSilence : public EventWait, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(EventWaitSilence, ASilentWaitSleepsToItsLimit) {
  SendNow(GetParam().waiting_before);
  const auto t0 = SteadyClock::now();
  EXPECT_FALSE(link_->WaitForInput(300, GetParam().waiting_before + 1));
  EXPECT_GE(MsSince(t0), 300);
  // A handful of wake-ups over 300 ms; a wait that polled the port every
  // millisecond, or a notifier left on a readable line, makes hundreds.
  EXPECT_LE(counting_.waits, 5);
  EXPECT_LE(activations_.count, 3);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    App, EventWaitSilence,
    ::testing::Values(
        SilenceCase{.name = "NothingWaiting", .waiting_before = 0},
        SilenceCase{.name = "OneByteWaiting", .waiting_before = 1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(EventWait, AByteThatCameAfterTheCallersCountEndsTheWaitAtOnce) {
  // Its edge may be gone by the time the wait sets up; the count tells.
  const int h = link_->ComHandle;
  ASSERT_EQ(port_.ClearErrorsAndCount(h), 0);
  const uint8_t b = 0x06;
  ASSERT_EQ(::write(master_, &b, 1), 1);
  int waiting = 0;
  for (int i = 0; i < 1000 && waiting == 0; ++i) {
    std::this_thread::sleep_for(Ms(1));
    ASSERT_EQ(ioctl(h, FIONREAD, &waiting), 0);
  }
  ASSERT_EQ(waiting, 1);
  // Nothing else pending that would end the wait for its own reasons.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  const auto t0 = SteadyClock::now();
  port_.WaitInput(h, 3000000);
  EXPECT_LT(MsSince(t0), 1500);
}

TEST_F(EventWait, AnEventPostedDuringTheWaitRunsAtOnceAndTheWaitGoesOn) {
  Receiver receiver;
  const auto t0 = SteadyClock::now();
  // From another thread, as the display connection's reader posts the
  // window system's events.
  std::thread poster([&receiver] {
    std::this_thread::sleep_for(Ms(100));
    QCoreApplication::postEvent(&receiver, new QEvent(Receiver::kType));
  });
  SendLater(600, 1);
  EXPECT_TRUE(link_->WaitForInput(5000));
  const int64_t took = MsSince(t0);
  poster.join();
  ASSERT_NE(receiver.ran, SteadyClock::time_point{});
  const int64_t ran_at = std::chrono::duration_cast<Ms>(receiver.ran - t0).count();
  EXPECT_GE(ran_at, 90);
  EXPECT_LT(ran_at, 500);  // long before the byte came
  EXPECT_GE(took, 550);
  EXPECT_LT(took, 2500);
  EXPECT_LE(counting_.waits, 8);
}

TEST_F(EventWait, AModalLoopOpenedInsideTheWaitIsNotWokenOverAndOverByAByte) {
  // A handler that runs inside the wait may run a loop of its own (a
  // dialog); a byte that arrives meanwhile waits for the dialog to close.
  bool nested_ran = false;
  QTimer::singleShot(50, [&nested_ran] {
    QEventLoop dialog;
    QTimer::singleShot(400, &dialog, &QEventLoop::quit);
    dialog.exec();
    nested_ran = true;
  });
  const auto t0 = SteadyClock::now();
  SendLater(100, 1);
  EXPECT_TRUE(link_->WaitForInput(5000));
  EXPECT_TRUE(nested_ran);
  EXPECT_GE(MsSince(t0), 400);
  EXPECT_LE(activations_.count, 3);
  EXPECT_LE(counting_.waits, 8);
}

TEST_F(EventWait, ClosingTheWindowDuringTheWaitEndsTheWriteAtOnce) {
  OneWait runner(*link_);
  window_->SetWriteRunner(&runner);
  window_->Load();
  window_->show();
  int waits_at_close = -1;
  QTimer::singleShot(100, [&] {
    waits_at_close = counting_.waits;
    dialogs_.answers.push_back(Answer::Yes);  // 書込み中です。中断しますか？
    window_->close();
  });
  const auto t0 = SteadyClock::now();
  QTest::mouseClick(Find<QPushButton>(*window_, "Write0"), Qt::LeftButton);
  const int64_t took = MsSince(t0);
  EXPECT_FALSE(runner.returned);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_LT(took, 2500);  // the wait's limit is 5000 ms
  // The close ran inside a wait, and the write ended at its next turn of the
  // window's events: no further wait followed.
  EXPECT_GE(waits_at_close, 1);
  EXPECT_EQ(counting_.waits, waits_at_close);
}

}  // namespace
}  // namespace kakikomi::app
