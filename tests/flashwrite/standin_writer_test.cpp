// The simulator's stand-in writer programs only echo: downloaded to a real
// board they would fail at a wrong reply that names no cause, so a write
// refuses them before the download unless the line leads to a simulated
// board.
#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "flashwrite/outcomes.h"
#include "images/image.h"
#include "serial/pseudo_terminal.h"
#include "tests/flashwrite/rig.h"
#include "tests/support/srecord_text.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The chip's stand-in with its mark overwritten: a writer that answers as
// the stand-in does but is no stand-in, as a board's own writer is not.
void WriteUnmarkedWriter(Chip chip, const std::filesystem::path& folder) {
  const ChipRow& row = RowOf(chip);
  ImageState image;
  const LoadResult r = SetRamImageAt(image, StandInWriter(row.writer_file), row.writer_base);
  ASSERT_TRUE(r.ok) << r.reason;
  Bytes bytes(image.ImageBuffer.begin(), image.ImageBuffer.begin() + r.length);
  const auto at =
      std::search(bytes.begin(), bytes.end(), kStandInWriterMark.begin(), kStandInWriterMark.end());
  ASSERT_NE(at, bytes.end());
  std::fill(at, at + static_cast<std::ptrdiff_t>(kStandInWriterMark.size()), uint8_t{'x'});
  std::ofstream(folder / std::string(row.writer_file), std::ios::trunc)
      << SRecordFile(std::map<uint32_t, Bytes>{{row.writer_base, bytes}});
}

TEST(StandInWriter, IsRefusedBeforeTheDownloadUnlessTheLineIsSimulated) {
  struct Case {
    const char* name;
    bool unmarked;             // a writer without the mark
    bool port_says_simulated;  // the port tells its line leads to a simulated board
    bool request_says_simulated;
    bool refused;
  } cases[] = {
      {"stand_in_on_a_real_line", false, false, false, true},
      {"stand_in_on_a_simulated_line", false, true, false, false},
      {"stand_in_where_the_front_end_knows_the_board_simulated", false, false, true, false},
      {"board_writer_on_a_real_line", true, false, false, false},
  };
  for (Chip chip : {Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(RowOf(chip).name) + " " + c.name);
      sim::Options s;
      s.chip = chip;
      RigOptions o{s, true, true};
      Rig rig(o);
      rig.noise->simulated = c.port_says_simulated;
      rig.line_is_simulated = c.request_says_simulated;
      if (c.unmarked) WriteUnmarkedWriter(chip, rig.dir);
      rig.SetImage({{0x100, Bytes(16, 0x42)}});
      EXPECT_EQ(rig.Request().writer.stand_in, !c.unmarked);
      rig.Run();
      if (c.refused) {
        EXPECT_EQ(rig.result.at, Step::WriterIsStandIn);
        EXPECT_EQ(rig.result.id, OutcomeId::WriterIsStandIn);
        EXPECT_EQ(HintOf(rig.result, std::nullopt).id, HintId::WriterIsStandIn);
        // The boot mode was matched; not a byte of the writer went out.
        EXPECT_EQ(rig.HostBytes().back(), 0x55);
        EXPECT_TRUE(rig.sim->target().WriterImage().empty());
      } else {
        EXPECT_EQ(rig.result.code, SuccessCode(chip)) << rig.result.message;
        EXPECT_TRUE(rig.sim->target().Flash() == rig.ExpectedFlash());
      }
    }
  }
}

// Sets (nullptr: removes) an environment variable.
void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

#ifdef _WIN32
TEST(PseudoTerminal, AComPortIsNone) {
  EXPECT_FALSE(IsPseudoTerminal("COM1"));
  EXPECT_FALSE(IsPseudoTerminal("\\\\.\\COM5"));
}
#else
TEST(PseudoTerminal, TellsASimulatedBoardsLineFromOtherDevices) {
  TempDir tmp;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const std::string link = (std::filesystem::path(tmp.path()) / "h8").string();
  std::filesystem::create_symlink(slave, link);
  const std::string file = tmp.Write("plain", "not a device");
  struct Case {
    std::string device;
    bool pty;
  } cases[] = {
      {slave, true},
      {link, true},
      {"/dev/null", false},
      {file, false},
      {tmp.path() + "/none", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPseudoTerminal(c.device), c.pty) << c.device;
  close(master);
}
#endif

TEST(PseudoTerminal, TheEnvironmentNamesPortsThatCannotTell) {
  struct Case {
    const char* names;  // nullptr: unset
    const char* device;
    bool named;
  } cases[] = {
      {nullptr, "COM5", false},
      {"COM5", "COM5", true},
      {"com1, COM5", "COM5", true},
      {"COM1 COM5", "com5", true},
      {"COM15", "COM5", false},
      {"COM5", "COM15", false},
      {"", "COM5", false},
      {"COM5", "", false},
      // The device namespace's form names the same port, on either side.
      {"COM5", "\\\\.\\COM5", true},
      {"\\\\.\\COM5", "COM5", true},
      {"COM5", "\\\\.\\COM15", false},
  };
  for (const Case& c : cases) {
    SetEnvironment(kSimulatedPortsVariable, c.names);
    EXPECT_EQ(NamedAsSimulated(c.device), c.named)
        << (c.names ? c.names : "(unset)") << " " << c.device;
  }
  SetEnvironment(kSimulatedPortsVariable, nullptr);
}

}  // namespace
}  // namespace kakikomi::test
