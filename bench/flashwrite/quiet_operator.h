// The benchmarks' front end: it answers every question Yes and shows
// nothing, so a run measures the write alone.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "flashwrite/write_operator.h"

namespace kakikomi::bench {

class QuietOperator : public WriteOperator {
 public:
  std::string file;
  Answer Ask(Question, std::string_view) override { return Answer::Yes; }
  void Tell(Notice, std::string_view) override {}
  void SerialSettingsDialog(ComSettings&, int16_t&) override {
    EndProgramNow(*this, EndReason::PortOpenFailed);
  }
  void LetEventsRun() override {}
  void EnterClock(const std::array<std::string, 3>&, std::string&, int) override {}
  std::string TakeFlashFile() override { return file; }
  void Outcome(const WriteResult&) override {}
};

}  // namespace kakikomi::bench
