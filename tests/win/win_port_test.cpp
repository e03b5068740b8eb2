// The Win32 layers under Wine: what the port makes of the system's records
// and errors, what it does with a port that is not there, the input file's
// refusals, the console's scratch file.
#include "serial/win_port.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/console.h"
#include "images/input_file.h"
#include "serial/operator.h"

namespace kakikomi {
namespace {

TEST(Win32DeviceName, ComNamesGoToTheDeviceNamespace) {
  struct Case {
    const char* given;
    const char* opened;
  };
  for (const Case& c : {Case{"COM3", "\\\\.\\COM3"}, Case{"com12", "\\\\.\\com12"},
                        Case{"\\\\.\\COM5", "\\\\.\\COM5"}, Case{"COM", "COM"},
                        Case{"COM1x", "COM1x"}, Case{"C:\\port.txt", "C:\\port.txt"}}) {
    EXPECT_EQ(Win32DeviceName(c.given), c.opened) << c.given;
  }
}

TEST(DefaultComDevice, TheSystemsOwnComPorts) {
  EXPECT_STREQ(DefaultComDevice(0), "\\\\.\\COM1");
  EXPECT_STREQ(DefaultComDevice(1), "\\\\.\\COM2");
  EXPECT_STREQ(DefaultComDevice(2), "\\\\.\\COM3");
  // The index counts from zero, so 2 is COM3. A negative index gives an empty string and not a
  // null pointer.
  EXPECT_STREQ(DefaultComDevice(-1), "");
}

// A record as a port reports it: switches and fields the link never sets
// must come back as they were.
DCB Reported() {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 9600;
  dcb.ByteSize = 7;
  dcb.Parity = ODDPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fBinary = TRUE;
  dcb.fParity = TRUE;
  dcb.fOutxCtsFlow = TRUE;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  // Just one of the two XON/XOFF switches is on, so that a reader of the record that looks at a
  // single switch gives itself away.
  dcb.fOutX = TRUE;
  dcb.fInX = FALSE;
  // These characters and limits differ from the 0x11, 0x13 and 100 that XON/XOFF brings, so a
  // field written by mistake shows up.
  dcb.XonChar = 0x01;
  dcb.XoffChar = 0x02;
  dcb.XonLim = 7;
  dcb.XoffLim = 9;
  dcb.EvtChar = 0x33;
  return dcb;
}

TEST(Dcb, TheReportedRecordIsTold) {
  const LineFrame f = FrameFromDcb(Reported());
  EXPECT_EQ(f.rate, 9600u);
  EXPECT_EQ(f.data_bits, 7);
  EXPECT_EQ(f.parity, ODDPARITY);
  EXPECT_EQ(f.stop_bits, TWOSTOPBITS);
  EXPECT_FALSE(f.xon_xoff) << "one switch is not XON/XOFF";
  DCB both = Reported();
  both.fInX = TRUE;
  EXPECT_TRUE(FrameFromDcb(both).xon_xoff);
}

TEST(Dcb, TheLinkSettingsGoInAndEveryOtherFieldStays) {
  // What OpenComPort makes of the defaults (4800 8E1, no XON/XOFF)...
  LineFrame f{.rate = 4800, .data_bits = 8, .parity = EVENPARITY, .stop_bits = ONESTOPBIT};
  DCB dcb = Reported();
  // The frame is written over a filled record, not a fresh one; that is how the untouched fields
  // can be told from the changed ones.
  DcbFromFrame(f, &dcb);
  EXPECT_EQ(dcb.BaudRate, 4800u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, EVENPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  // fOutX was TRUE in the reported record, so a frame without XON/XOFF has to clear it actively.
  EXPECT_FALSE(dcb.fOutX);
  EXPECT_FALSE(dcb.fInX);
  // ...and what it leaves alone: the parity check, the hardware flow
  // control, the DTR and RTS lines, the characters and limits.
  EXPECT_TRUE(dcb.fParity);
  EXPECT_TRUE(dcb.fOutxCtsFlow);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE));
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_TOGGLE));
  EXPECT_EQ(dcb.XonChar, 0x01);
  EXPECT_EQ(dcb.XonLim, 7);
  EXPECT_EQ(dcb.EvtChar, 0x33);

  // XON/XOFF on, as FlowIndex 1 sets it: its characters and limits too.
  f.xon_xoff = true;
  // The same record goes in a second time: XonChar, still 0x01 after the first pass, now becomes
  // 0x11.
  DcbFromFrame(f, &dcb);
  EXPECT_TRUE(dcb.fOutX);
  EXPECT_TRUE(dcb.fInX);
  EXPECT_EQ(dcb.XonChar, 0x11);
  EXPECT_EQ(dcb.XoffChar, 0x13);
  EXPECT_EQ(dcb.XonLim, 100);
  EXPECT_EQ(dcb.XoffLim, 100);
  // Reading the record back must give an equal frame, so the two conversions have to change
  // together when a field is added.
  EXPECT_EQ(FrameFromDcb(dcb), f);
}

TEST(Win32ErrorText, TheSystemsWordsWithTheCode) {
  const std::string text = Win32ErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_NE(text.find("(error 2)"), std::string::npos) << text;
  // The suffix alone is 10 characters; anything longer means the system's words are there as well.
  EXPECT_GT(text.size(), std::string(" (error 2)").size()) << text;
  // System message texts normally end in a line break, which must not reach the caller's line.
  EXPECT_NE(text.back(), '\n');
}

// The kind is worked out from the text, not from a number, so the "(error N)" form made by
// Win32ErrorText is a contract between the two functions. Codes 2 and 3 give Missing, 5 gives
// Busy, 31 gives Other.
TEST(OpenFailureOf, TheCodeTellsTheKind) {
  EXPECT_EQ(OpenFailureOf(Win32ErrorText(ERROR_FILE_NOT_FOUND)), OpenFailure::Missing);
  EXPECT_EQ(OpenFailureOf(Win32ErrorText(ERROR_PATH_NOT_FOUND)), OpenFailure::Missing);
  EXPECT_EQ(OpenFailureOf(Win32ErrorText(ERROR_ACCESS_DENIED)), OpenFailure::Busy);
  EXPECT_EQ(OpenFailureOf(Win32ErrorText(ERROR_GEN_FAILURE)), OpenFailure::Other);
  // (error 20) must not be read as (error 2).
  EXPECT_EQ(OpenFailureOf(Win32ErrorText(ERROR_BAD_UNIT)), OpenFailure::Other);
}

// The reason comes out twice, through the pointer and from FailureReason, and both must agree. The
// test relies on the machine having no COM219.
TEST(WinPort, APortThatIsNotThereGivesNoHandleAndTheSystemsReason) {
  WinPort port;
  std::string reason;
  EXPECT_EQ(port.Open("COM219", {}, nullptr, &reason), PortServices::kNotOpened);
  EXPECT_EQ(OpenFailureOf(reason), OpenFailure::Missing) << reason;
  EXPECT_EQ(port.FailureReason(), reason);
}

TEST(WinPort, AFileIsNoPort) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "kakikomi-not-a-port";
  // The unnamed stream is closed at the end of this statement, so the text is on disk and the file
  // is free before Open tries it.
  std::ofstream(file) << "x";
  WinPort port;
  std::string reason;
  EXPECT_EQ(port.Open(file.string(), {}, nullptr, &reason), PortServices::kNotOpened);
  EXPECT_FALSE(reason.empty());
  std::filesystem::remove(file);
}

// 1234 was never handed out by this port. Calls that return a count answer -1, the others false,
// and Read does so whether its fourth argument is 0 or 1000.
TEST(WinPort, CallsOnAHandleItDoesNotHoldFail) {
  WinPort port;
  uint8_t b = 0;
  EXPECT_EQ(port.BytesWaiting(1234), -1);
  EXPECT_EQ(port.Read(1234, &b, 1, 0, nullptr), -1);
  EXPECT_EQ(port.Read(1234, &b, 1, 1000, nullptr), -1);
  EXPECT_FALSE(port.SetRate(1234, 9600));
  EXPECT_FALSE(port.Write(1234, &b, 1));
  EXPECT_FALSE(port.Close(1234));
  EXPECT_FALSE(port.LineLost(1234, nullptr));
}

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / "kakikomi-input-file-test";
    // A folder left behind by an interrupted run is no error here.
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(InputFileTest, ARegularFileIsReadWhole) {
  const std::filesystem::path file = folder_ / "a.mot";
  // Binary mode keeps the line end as one byte: 10 characters and the newline make the 11 expected
  // below, where text mode would write 12.
  std::ofstream(file, std::ios::binary) << "S0030000FC\n";
  InputFile in;
  std::string why;
  ASSERT_TRUE(in.Open(file.string(), &why)) << why;
  uint8_t buf[64];
  std::string reason;
  EXPECT_EQ(in.Read(buf, sizeof buf, &reason), 11);
  // Zero marks the end of the file, distinct from a failure.
  EXPECT_EQ(in.Read(buf, sizeof buf, &reason), 0);
}

TEST_F(InputFileTest, FoldersDevicesAndMissingFilesAreRefused) {
  struct Case {
    std::string path;
    std::string told;
  };
  const std::string missing = (folder_ / "none.mot").string();
  for (const Case& c :
       {Case{folder_.string(), folder_.string() + " is not a regular file"},
        Case{"NUL", "NUL is not a regular file"}, Case{missing, "cannot open " + missing + ": "}}) {
    InputFile in;
    std::string why;
    EXPECT_FALSE(in.Open(c.path, &why)) << c.path;
    // Only the start is compared, because the system's own wording follows "cannot open ...: ".
    EXPECT_EQ(why.substr(0, c.told.size()), c.told) << why;
  }
}

TEST_F(InputFileTest, AJapaneseNameOpens) {
  // UTF-8, as every path inside the program is.
  const std::string name = (folder_ / "x").string() + "\xE6\x9B\xB8\xE8\xBE\xBC.mot";
  {
    // The inner block closes the stream, and so writes the file out, before InputFile opens the
    // same name.
    std::ofstream out(cli::Utf8Path(name), std::ios::binary);
    out << "S9030000FC\n";
  }
  InputFile in;
  std::string why;
  EXPECT_TRUE(in.Open(name, &why)) << why;
}

}  // namespace
}  // namespace kakikomi
