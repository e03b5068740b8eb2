// kakikomi-cli write --save: what it stores is what a later bare write
// needs to do the same (the chip, the file, the clock, the port), and a file
// is stored only once it has loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "cli/verbs.h"
#include "cli/write_boards.h"
#include "serial/clock.h"
#include "sim/sim.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

// A name as it is stored: made whole against the current folder in the
// system's own form (Windows: a drive and backslashes).
std::string Whole(const std::string& name) {
  const std::u8string whole =
      (std::filesystem::current_path() / std::filesystem::path(name).make_preferred()).u8string();
  return std::string(whole.begin(), whole.end());
}

// A program folder and one simulated board of the chip, in virtual time;
// every run of write on it opens that board, whatever port it names.
class SaveBench {
 public:
  explicit SaveBench(Chip chip) : chip_(chip) { test::CopyStandInWriters(dir_.path()); }
  struct Run {
    int status = -1;
    std::string out, err;
  };
  Run Write(std::vector<std::string> options) {
    std::vector<std::string> args{"write", "--dir", dir_.path()};
    args.insert(args.end(), options.begin(), options.end());
    // A board of the chip on each port, fresh in boot mode for each run.
    std::vector<std::unique_ptr<sim::SimPort>> ports;
    std::vector<std::unique_ptr<VirtualClock>> clocks;
    BoardSeams seams;
    seams.line = [&](const std::string&, int, int) {
      sim::Options o;
      o.chip = chip_;
      o.erase_ms = 50;
      clocks.push_back(std::make_unique<VirtualClock>());
      ports.push_back(std::make_unique<sim::SimPort>(o, *clocks.back()));
      ports.back()->fail_open = fail_open;
      return BoardLine{ports.back().get(), clocks.back().get()};
    };
    seams.next_round = [] { return false; };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Run r;
    r.status = RunWriteWith(args, "", seams);
    r.err = ::testing::internal::GetCapturedStderr();
    r.out = ::testing::internal::GetCapturedStdout();
    return r;
  }
  // The system's reason each opening fails with; empty: they open.
  std::string fail_open;
  std::string Ini() const { return test::ReadFile(dir_.File("Mon0.ini")); }
  const test::TempDir& dir() const { return dir_; }

 private:
  Chip chip_;
  test::TempDir dir_{"cli-save"};
};

// The 3069F written with --save; the next write names only the port (and
// then nothing at all) and writes the same chip at the same clock.
TEST(Save, ALaterBareWriteWritesTheSameChipFileAndClock) {
  SaveBench bench(Chip::H8_3069F);
  const std::string port = bench.dir().File("board");
  const auto first = bench.Write({"--cpu", "3069F", "--clock", "20", "-p", port, "--save", kBlink});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string ini = bench.Ini();
  EXPECT_NE(ini.find("CPUName= 3"), std::string::npos) << ini;
  EXPECT_NE(ini.find("FLASHFileName=" + Whole(kBlink) + "\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Clk69= 2000"), std::string::npos) << ini;
  EXPECT_NE(ini.find("COM1=" + port), std::string::npos) << ini;
  EXPECT_NE(ini.find("COMPORT= 0"), std::string::npos) << ini;

  for (const std::vector<std::string>& bare :
       {std::vector<std::string>{"-p", port}, std::vector<std::string>{}}) {
    SCOPED_TRACE(bare.empty() ? "bare" : "-p only");
    const auto again = bench.Write(bare);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("writing " + Whole(kBlink) + " into the H8/3069F"), std::string::npos)
        << again.err;
    EXPECT_NE(again.err.find("H8/3069Fのクロックは 20 MHzです。 -> Yes (the stored clock)"),
              std::string::npos)
        << again.err;
    // Nothing was stored without --save.
    EXPECT_EQ(bench.Ini(), ini);
  }
}

// The port given is stored as the port index the next write opens.
TEST(Save, ThePortGivenIsTheOneTheNextWriteOpens) {
  struct Case {
    const char* name;
    std::string before;              // Mon0.ini's [COM]
    std::vector<std::string> ports;  // each given with -p
    std::vector<std::string> after;  // lines Mon0.ini then holds
    std::vector<std::string> not_after;
  };
  const std::string rel_tty = Whole("rel/tty");
  const Case cases[] = {
      {"com_n", "[COM]\nCOMPORT= 0\n", {"COM2"}, {"COMPORT= 1"}, {"COM2="}},
      {"device_a_com_names",
       "[COM]\nCOMPORT= 0\nCOM3=/dev/ttyKAKI7\n",
       {"/dev/ttyKAKI7"},
       {"COMPORT= 2", "COM3=/dev/ttyKAKI7"},
       {"COM1="}},
      {"device_no_com_names",
       "[COM]\nCOMPORT= 1\nCOM2=/dev/ttyKAKI1\n",
       {"/dev/ttyKAKI5"},
       {"COMPORT= 1", "COM2=/dev/ttyKAKI5"},
       {"COM2=/dev/ttyKAKI1"}},
      // A relative link is kept whole, for a write started elsewhere.
      {"relative", "", {"./rel/tty"}, {"COMPORT= 0", "COM1=" + rel_tty}, {}},
      // Several boards: no one port is the port.
      {"two_ports",
       "[COM]\nCOMPORT= 2\n",
       {"/dev/ttyKAKI5", "/dev/ttyKAKI6"},
       {"COMPORT= 2"},
       {"ttyKAKI5", "ttyKAKI6", "hCommDev"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveBench bench(Chip::H8_3052F);
    if (!c.before.empty()) bench.dir().Write("Mon0.ini", c.before);
    std::vector<std::string> options{"--cpu", "3052F", "--save", "--quiet"};
    for (const std::string& p : c.ports) options.insert(options.end(), {"-p", p});
    options.push_back(kBlink);
    const auto r = bench.Write(options);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string ini = bench.Ini();
    for (const std::string& line : c.after) {
      EXPECT_NE(ini.find(line + "\n"), std::string::npos) << line << "\n" << ini;
    }
    for (const std::string& part : c.not_after) {
      EXPECT_EQ(ini.find(part), std::string::npos) << part << "\n" << ini;
    }
    EXPECT_NE(ini.find("CPUName= 1"), std::string::npos) << ini;
  }
}

// A port that does not open is not stored; a file that does not load
// stores nothing at all.
TEST(Save, WhatDidNotWorkIsNotStored) {
  SaveBench bench(Chip::H8_3052F);
  bench.dir().Write("Mon0.ini", "[COM]\nCOMPORT= 0\nCOM1=/dev/ttyKAKI1\n");
  const std::string before = bench.Ini();
  const std::string missing = bench.dir().File("missing.mot");
  const auto refused =
      bench.Write({"--cpu", "3069F", "--clock", "20", "-p", "/dev/ttyKAKI5", "--save", missing});
  EXPECT_EQ(refused.status, kExitDataErr) << refused.err;
  EXPECT_EQ(bench.Ini(), before);

  bench.fail_open = "No such file or directory";
  const auto unopened =
      bench.Write({"--cpu", "3052F", "-p", "/dev/ttyKAKI5", "--save", "--quiet", kBlink});
  EXPECT_EQ(unopened.status, kExitUnavailable) << unopened.err;
  const std::string ini = bench.Ini();
  // The file loaded and is stored with its chip; the port is left as it was.
  EXPECT_NE(ini.find("FLASHFileName=" + Whole(kBlink) + "\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("CPUName= 1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("COMPORT= 0\nCOM1=/dev/ttyKAKI1\n"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("ttyKAKI5"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("hCommDev"), std::string::npos) << ini;
}

}  // namespace
}  // namespace kakikomi::cli
