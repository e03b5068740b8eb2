// Mon0.ini read once for a run: every value a write takes from the one
// reading is what the settings' own reads give from the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "serial/serial_link.h"
#include "settings/com_settings.h"
#include "settings/settings.h"
#include "settings/settings_snapshot.h"
#include "settings/stored_choices.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

TEST(StoredValues, TheOneReadingGivesWhatTheFileReadsGive) {
  const std::vector<std::string> files = {
      "",  // no file at all
      "[CPU]\nCPUName= 3\nClk69= 1843\n[Write]\nFast= 1\nVerify= 0\n",
      "[COM]\nCOMPORT= 2\nBAUDRATE= 5\nDATASIZE= 0\nSTOPBIT= 1\nPARITY= 2\nXFLOW= 1\n"
      "RxCRLF= 1\nTxCRLF= 0\nCOM1=/dev/ttyKAKI1\nCOM2=\nCOM3= /dev/serial/by-id/x \n",
      "[File]\nFLASHFileName=/home/u/a b.mot\n[CPU]\nClk69=\nCPUName=junk\n",
      "; a comment\n[cpu]\nclk69 = 2000\r\n[write]\nfast=0\n",
  };
  for (std::size_t n = 0; n < files.size(); ++n) {
    SCOPED_TRACE(files[n]);
    test::TempDir dir("stored-values");
    const std::string ini = dir.File("Mon0.ini");
    if (n != 0) dir.Write("Mon0.ini", files[n]);
    const Settings settings(ini);
    const SettingsSnapshot once(settings);
    EXPECT_EQ(once.Unreadable(), settings.Unreadable());
    EXPECT_EQ(StoredClock69(once), StoredClock69(settings));
    EXPECT_EQ(StoredFastWrite(once), StoredFastWrite(settings));
    EXPECT_EQ(StoredVerify(once), StoredVerify(settings));
    for (const char* key : {"CPUName", "Clk69"}) {
      EXPECT_EQ(once.ReadIniInt("CPU", key, 7), settings.ReadIniInt("CPU", key, 7)) << key;
      EXPECT_EQ(once.ReadIniString("CPU", key), settings.ReadIniString("CPU", key)) << key;
    }
    EXPECT_EQ(once.ReadIniString("File", "FLASHFileName"),
              settings.ReadIniString("File", "FLASHFileName"));
    const ComSettings a = ReadComSettings(once), b = kakikomi::ReadComSettings(settings);
    EXPECT_EQ(std::vector<int>({a.ComPortIndex, a.BaudIndex, a.DataSizeIndex, a.StopBitIndex,
                                a.ParityIndex, a.FlowIndex, a.RxCRLF, a.TxCRLF}),
              std::vector<int>({b.ComPortIndex, b.BaudIndex, b.DataSizeIndex, b.StopBitIndex,
                                b.ParityIndex, b.FlowIndex, b.RxCRLF, b.TxCRLF}));
    EXPECT_EQ(ComDeviceNames(once), kakikomi::ComDeviceNames(settings));
  }
}

// A reading taken once does not change when the file does: one run sees
// one state of it.
TEST(StoredValues, TheReadingIsTheFileAsItWas) {
  test::TempDir dir("stored-values");
  const std::string ini = dir.Write("Mon0.ini", "[CPU]\nClk69= 2000\n");
  const Settings settings(ini);
  const SettingsSnapshot once(settings);
  dir.Write("Mon0.ini", "[CPU]\nClk69= 1000\n");
  EXPECT_EQ(StoredClock69(once), 2000);
  EXPECT_EQ(StoredClock69(settings), 1000);
}

// Several keys stored together in one rewrite: the file comes out as when
// WriteIniString stores them one by one, every other byte kept.
TEST(StoredValues, KeysStoredTogetherAreStoredAsOneByOne) {
  const std::string before = "; kept\n[CPU]\nCPUName= 0\n[COM]\nBAUDRATE= 5\n";
  const std::vector<IniEntry> entries = {
      {"CPU", "CPUName", " 3"}, {"CPU", "Clk69", " 2000"}, {"COM", "COMPORT", " 1"}};
  test::TempDir together("stored-values"), one_by_one("stored-values");
  const Settings a(together.Write("Mon0.ini", before));
  const Settings b(one_by_one.Write("Mon0.ini", before));
  ASSERT_TRUE(WriteIniStrings(a, entries));
  for (const IniEntry& e : entries) ASSERT_TRUE(b.WriteIniString(e.section, e.key, e.value));
  EXPECT_EQ(test::ReadFile(a.IniPath), test::ReadFile(b.IniPath));
  EXPECT_NE(test::ReadFile(a.IniPath).find("; kept\n"), std::string::npos);
}

#ifndef _WIN32
TEST(StoredValues, AFileThatCannotBeReadIsTold) {
  test::TempDir dir("stored-values");
  const std::string ini = dir.File("Mon0.ini");
  ASSERT_EQ(::mkdir(ini.c_str(), 0755), 0);
  const Settings settings(ini);
  const SettingsSnapshot once(settings);
  EXPECT_FALSE(once.Unreadable().empty());
  EXPECT_EQ(once.Unreadable(), settings.Unreadable());
  // Its reads give the defaults, as the file's do.
  EXPECT_EQ(StoredClock69(once), 2500);
}
#endif

}  // namespace
}  // namespace kakikomi::cli
