// kakikomi-cli write run in process against a simulated board, in virtual
// time, with what it printed on each stream.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "cli/verbs.h"
#include "serial/clock.h"
#include "sim/sim.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli::test_support {

struct CliRun {
  int status = -1;
  std::string out, err;
  int opens = 0;  // how often the write opened the port
};

// Writes file into chip with the stand-in writers in a program folder of its
// own; options go before the file. A 3069F's clock is 20 MHz.
inline CliRun WriteInProcess(Chip chip, const std::string& file,
                             const std::vector<std::string>& options = {},
                             std::vector<sim::Fault> faults = {}) {
  kakikomi::test::TempDir dir("cli-write");
  kakikomi::test::CopyStandInWriters(dir.path());
  VirtualClock clock;
  sim::Options board;
  board.chip = chip;
  board.erase_ms = 50;
  board.faults = std::move(faults);
  sim::SimPort port(board, clock);
  std::vector<std::string> args{
      "write", "--dir", dir.path(), "--cpu", std::string(RowOf(chip).menu_caption), "-p", "sim"};
  if (RowOf(chip).clock_from_user) args.insert(args.end(), {"--clock", "20"});
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(file);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  CliRun r;
  r.status = RunWriteOn(args, "", port, clock);
  r.err = ::testing::internal::GetCapturedStderr();
  r.out = ::testing::internal::GetCapturedStdout();
  r.opens = port.opens;
  return r;
}

struct VerbRun {
  int status = -1;
  std::string out, err;
};

// One board of the chip, its program folder with the stand-in writers;
// each run of a verb on it sees the board as the last one left it.
class Bench {
 public:
  explicit Bench(Chip chip, std::vector<std::string> faults = {}) : chip_(chip) {
    kakikomi::test::CopyStandInWriters(dir_.path());
    sim::Options o;
    o.chip = chip;
    o.erase_ms = 50;
    for (const std::string& text : faults) {
      sim::Fault f;
      std::string why;
      EXPECT_TRUE(sim::ParseFault(text, &f, &why)) << text << ": " << why;
      o.faults.push_back(f);
    }
    port_ = std::make_unique<sim::SimPort>(o, clock_);
  }

  // verb with --dir, --cpu, the port and a 3069F's clock; options follow.
  VerbRun Verb(const std::string& verb, const std::vector<std::string>& options) {
    std::vector<std::string> args{
        verb, "--dir", dir_.path(), "--cpu", std::string(RowOf(chip_).menu_caption), "-p", "sim"};
    if (RowOf(chip_).clock_from_user) args.insert(args.end(), {"--clock", "20"});
    args.insert(args.end(), options.begin(), options.end());
    port_->target().Reset();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    VerbRun r;
    r.status = RunWriteOn(args, "", *port_, clock_);
    r.err = ::testing::internal::GetCapturedStderr();
    r.out = ::testing::internal::GetCapturedStdout();
    return r;
  }

  sim::SimPort& port() { return *port_; }
  const kakikomi::test::TempDir& dir() const { return dir_; }

 private:
  Chip chip_;
  kakikomi::test::TempDir dir_{"cli-erase"};
  VirtualClock clock_;
  std::unique_ptr<sim::SimPort> port_;
};

}  // namespace kakikomi::cli::test_support
