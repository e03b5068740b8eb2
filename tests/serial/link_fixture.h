// A SerialLink on a scripted port and operator, in virtual time, with a
// settings file in a fresh folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "serial/clock.h"
#include "serial/scripted_port.h"
#include "serial/serial_link.h"
#include "settings/com_settings.h"
#include "settings/settings.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::testing {

// The link reads time through this clock. It stands for the virtual clock
// the scripted port moves, and stops a test whose loop would never end.
class GuardedClock final : public Clock {
 public:
  explicit GuardedClock(VirtualClock& v, int64_t limit_us = 600'000'000)
      : v_(v), limit_(limit_us) {}
  int32_t TickCount() override {
    Check();
    return v_.TickCount();
  }
  int32_t TimerMs() override {
    Check();
    v_.Advance(timer_read_step_us);
    return v_.TimerMs();
  }
  void SleepMicros(int64_t us) override {
    ++sleeps;
    v_.SleepMicros(us);
    if (on_sleep) on_sleep();
  }
  std::function<void()> on_sleep;
  // Virtual time each timer reading takes, to place readings on either side
  // of a limit.
  int64_t timer_read_step_us = 0;
  int64_t sleeps = 0;

 private:
  void Check() {
    if (v_.NowMicros() > limit_)
      throw std::runtime_error("virtual time ran out: a loop never ends");
  }
  VirtualClock& v_;
  int64_t limit_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LinkTest : public ::testing::Test {
 protected:
  explicit LinkTest(int64_t start_us = 5'000'000, int64_t tick_offset_ms = 0,
                    int64_t timer_offset_ms = 0)
      : vclock(start_us, tick_offset_ms, timer_offset_ms),
        clock(vclock),
        port(vclock),
        dir(folder.path()),
        settings(dir + "/Mon0.ini"),
        link(port, clock, op) {}
  void WriteIni(const std::string& text) { std::ofstream(settings.IniPath) << text; }
  std::string Ini() { return ReadFile(settings.IniPath); }
  int64_t NowMs() const { return vclock.NowMicros() / 1000; }

  // The line the settings file asks for, as a front end reads it.
  LineRequest Request() const {
    LineRequest line;
    line.com = ReadComSettings(settings);
    line.com_devices = ComDeviceNames(settings);
    return line;
  }
  void Load() { link.SetLine(Request()); }
  // Loads the settings and opens the port; fails the test when it does not open.
  void Open() {
    Load();
    ASSERT_EQ(link.OpenComPort(), -1);
  }
  // The link's line with a change.
  void ChangeLine(auto change) {
    LineRequest line = link.Line();
    change(line);
    link.SetLine(line);
  }

  VirtualClock vclock;
  GuardedClock clock;
  ScriptedPort port;
  ScriptedOperator op;
  test::TempDir folder{"serial"};
  std::string dir;
  Settings settings;
  SerialLink link;
};

}  // namespace kakikomi::testing
