// The trace of the line as the command line's --trace prints it: the
// openings with their frame, every byte both ways, and the boot program's
// error replies named.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "flashwrite/boot_errors.h"
#include "serial/scripted_port.h"
#include "serial/tracing_port.h"

namespace kakikomi {
namespace {

using Bytes = std::vector<uint8_t>;

// The lines printed, without their times.
std::vector<std::string> Lines(FILE* f) {
  std::rewind(f);
  std::vector<std::string> lines;
  char buf[512];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const auto end = line.find("] ");
    lines.push_back(end == std::string::npos ? line : line.substr(end + 2));
  }
  return lines;
}

TEST(TracingPort, TellsTheLineAndNamesTheBootProgramsErrorReplies) {
  VirtualClock clock;
  ScriptedPort inner(clock);
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  BootReplyNotes notes;
  TracingPort port(inner, out, &notes);
  LineSettings s;
  s.rate = 19200;
  std::string reason;
  const int h = port.Open("/dev/ttyX", s, nullptr, &reason);
  ASSERT_GT(h, 0);
  inner.fail_set_states = 1;
  EXPECT_FALSE(port.SetRate(h, 57600));
  const Bytes device{0x10, 0x04, 0x30, 0x31, 0x30, 0x31, 0x2A};
  ASSERT_TRUE(port.Write(h, device.data(), static_cast<int>(device.size())));
  // The error byte and its code in two reads, as they may come.
  inner.ArriveIn(0, {0x90});
  uint8_t got[8];
  ASSERT_EQ(port.Read(h, got, 8, 0, nullptr), 1);
  inner.ArriveIn(0, {0x21});
  ASSERT_EQ(port.Read(h, got, 8, 0, nullptr), 1);
  // A reply that only looks like an error byte in the middle is none.
  const Bytes ack{0x06};
  ASSERT_TRUE(port.Write(h, ack.data(), 1));
  inner.ArriveIn(0, {0x06, 0x90});
  ASSERT_EQ(port.Read(h, got, 8, 0, nullptr), 2);
  EXPECT_TRUE(port.Close(h));
  EXPECT_EQ(Lines(out), (std::vector<std::string>{
                            "open /dev/ttyX -> handle 3",
                            "line 19200 bit/s, 8 data bits, parity 0, stop 0",
                            "line 57600 bit/s, 8 data bits, parity 0, stop 0 (refused)",
                            "-> 10 04 30 31 30 31 2A",
                            "<- 90  [90: device selection refused]",
                            "<- 21  [error code 21 device code error]",
                            "-> 06",
                            "<- 06 90",
                            "close handle 3",
                        }));
  std::fclose(out);
}

TEST(TracingPort, WithoutNotesRepliesAreBytesAlone) {
  VirtualClock clock;
  ScriptedPort inner(clock);
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  TracingPort port(inner, out);
  inner.fail_opens = 1;
  inner.open_failure_reason = "Permission denied";
  std::string reason;
  EXPECT_EQ(port.Open("/dev/ttyX", {}, nullptr, &reason), PortServices::kNotOpened);
  const int h = port.Open("/dev/ttyX", {}, nullptr, &reason);
  const Bytes cmd{0x10};
  ASSERT_TRUE(port.Write(h, cmd.data(), 1));
  inner.ArriveIn(0, {0x90, 0x21});
  uint8_t got[8];
  ASSERT_EQ(port.Read(h, got, 8, 0, nullptr), 2);
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "open /dev/ttyX failed: Permission denied");
  EXPECT_EQ(lines[4], "<- 90 21");
  std::fclose(out);
}

}  // namespace
}  // namespace kakikomi
