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
  Answer Ask(Question, std::string_view) override { return Answer::Yes; }
  void Tell(Notice, std::string_view) override {}
  void SerialSettingsDialog(ComSettings&, int16_t&) override {
    EndProgramNow(*this, EndReason::PortOpenFailed);
  }
  void Outcome(const WriteResult&) override {}
};

// A request as a front end makes it: the image and the writer loaded from
// their files, the 3069F's clock in hundredths of a MHz.
inline WriteRequest BenchRequest(Chip chip, const std::string& image, const std::string& writers,
                                 int32_t clock69 = 2500, WriteMode mode = {}) {
  WriteRequest r;
  r.chip = chip;
  r.flash = LoadFlashImage(image);
  r.writer = LoadWriterImage(chip, writers);
  r.clock69 = clock69;
  r.mode = mode;
  return r;
}

}  // namespace kakikomi::bench
