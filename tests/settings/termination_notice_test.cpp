// The system's asks to end reach the program as one notice, on a thread of
// the notice's own.
#include "settings/termination_notice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#endif

namespace kakikomi {
namespace {

struct Asks {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  int last_signal = 0;
  std::thread::id on;

  void Take(int signal) {
    const std::lock_guard<std::mutex> hold(mutex);
    ++count;
    last_signal = signal;
    on = std::this_thread::get_id();
    changed.notify_all();
  }
  // The count once it reaches n, or what it is when it does not in a while.
  int WaitFor(int n) {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait_for(hold, std::chrono::seconds(10), [&] { return count >= n; });
    return count;
  }
};

#ifdef _WIN32
// Ctrl-C of the console this test runs in.
struct Ask {
  const char* name;
  DWORD event;
  int told;  // the signal the notice gives for it
};
// Ctrl-Break cannot be sent to a whole console under Wine; its handling is
// the same call.
const Ask kAsks[] = {{"Ctrl-C", CTRL_C_EVENT, SIGINT}};
// False when there is no console to send it through (a test whose output
// goes to a file or a pipe under Wine has none).
bool Send(const Ask& a) { return ::GenerateConsoleCtrlEvent(a.event, 0) != 0; }
#else
struct Ask {
  const char* name;
  int signal;
  int told;
};
const Ask kAsks[] = {
    {"SIGTERM", SIGTERM, SIGTERM}, {"SIGINT", SIGINT, SIGINT}, {"SIGHUP", SIGHUP, SIGHUP}};
bool Send(const Ask& a) { return std::raise(a.signal) == 0; }
#endif

// Each ask is told with its signal, which the window's exit status names.
TEST(TerminationNotice, EachAskIsToldWithItsSignalOnAThreadOfItsOwn) {
  Asks asks;
  TerminationNotice notice([&asks](int signal) { asks.Take(signal); });
  ASSERT_TRUE(notice.Watching());
  int n = 0;
  for (const Ask& a : kAsks) {
    if (!Send(a)) {
      // The run that lends the test a console wants it checked, not skipped.
      if (std::getenv("KAKIKOMI_NEEDS_CONSOLE") != nullptr) FAIL() << "cannot send " << a.name;
      GTEST_SKIP() << "cannot send " << a.name << " here";
    }
    EXPECT_EQ(asks.WaitFor(++n), n) << a.name;
    const std::lock_guard<std::mutex> hold(asks.mutex);
    EXPECT_EQ(asks.last_signal, a.told) << a.name;
  }
  const std::lock_guard<std::mutex> hold(asks.mutex);
  EXPECT_NE(asks.on, std::this_thread::get_id());
}

}  // namespace
}  // namespace kakikomi
