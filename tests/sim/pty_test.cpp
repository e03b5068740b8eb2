// kakikomi-sim run as a program on its pseudo-terminal, as a host sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/pty_server.h"
#include "tests/support/srecord_text.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Deadlines and measured times both come from here, so the clock is the monotonic one, which a
// change of the system time doesn't move. The seconds are widened before they are multiplied: 2 s
// and 500000 ns give 2000500.
int64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The program started with its arguments, until its READY line.
class SimProcess {
 public:
  // The constructor can't report a failure, so a pipe or program that could not start shows only
  // as an empty first_line(). Each test therefore compares that line before it touches the
  // terminal. The arguments come by value because execv wants pointers to writable characters.
  explicit SimProcess(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Standard output becomes the pipe, and both original descriptors are then closed. A
      // leftover copy of the write end would be inherited by the program. Its stderr is left alone
      // and goes where the test's own does.
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      static std::string exe = KAKIKOMI_SIM_EXE;
      argv.push_back(exe.data());
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      // Reached only if execv failed. _exit skips the exit handlers and the unflushed stdio
      // buffers that fork copied from the test process.
      _exit(127);
    }
    // The parent must give up its write end. Otherwise the pipe would never report end of file
    // after the program ended, and ReadLine could only run into its time limit.
    close(out[1]);
    out_ = out[0];
    first_line_ = ReadLine(5000);
  }
  ~SimProcess() {
    // A failed ASSERT leaves a test early, and this keeps the program from outliving it. A process
    // already waited for is left alone, since the system may have given its number to another one.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  const std::string& first_line() const { return first_line_; }
  pid_t pid() const { return pid_; }
  // Reads one line of stdout, waiting at most ms.
  std::string ReadLine(int ms) {
    // The line is read byte by byte, so nothing behind the newline is taken from the pipe and lost
    // to the next call. At the time limit or the end of output the part read so far is returned,
    // so an empty string can mean a blank line, silence or the end.
    std::string line;
    const int64_t until = NowUs() + ms * 1000;
    while (NowUs() < until) {
      pollfd p{out_, POLLIN, 0};
      // Short waits of 50 ms bring the loop back to its deadline. An interrupted poll returns a
      // negative value and is simply tried again.
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      // Once the program has ended and the pipe is drained, poll reports the hangup and read
      // returns 0. That ends the loop at once instead of using up ms.
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return line;
  }
  // SIGTERM (unless it ended on its own) and the exit status.
  int Stop(bool term = true) {
    // A result of 0 means the program caught the signal and left by itself, as death by the signal
    // gives -1. The wait below has no time limit. After Exited() returned true there is no process
    // left to stop.
    if (term) kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Waits for the program to end by itself.
  bool Exited(int ms, int* code) {
    // Looks every 10 ms. On false the program still runs, *code is untouched, and Stop() or the
    // destructor still has to collect it.
    const int64_t until = NowUs() + ms * 1000;
    while (NowUs() < until) {
      int status = 0;
      // With WNOHANG, waitpid returns 0 while the program runs and its pid once it has ended. That
      // second answer comes only once, hence the note in reaped_.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
      }
      usleep(10000);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string first_line_;
};

// The process number keeps test processes running side by side apart. Within one process the same
// name gives the same path again, so each test picks its own names.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "kakikomi_sim_" + std::to_string(getpid()) + "_" + name;
}

int OpenHost(const std::string& link, speed_t speed, bool two_stop_bits = false) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal, where a
  // hangup by the simulator could send a signal to the test itself.
  int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios t{};
  tcgetattr(fd, &t);
  // Raw mode turns off echo, line buffering and the translation of carriage returns. Without it
  // the binary bytes of the dialogue would be held back until a newline or altered on the way.
  cfmakeraw(&t);
  // A pseudo-terminal keeps 8 data bits and no parity whatever it is told;
  // the stop bits and the rate do carry.
  t.c_cflag = two_stop_bits ? (t.c_cflag | CSTOPB) : (t.c_cflag & ~CSTOPB);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  // The settings take effect at once, so they are in place before the caller's first Send.
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

// Reads until count bytes came or ms passed.
Bytes ReadFor(int fd, std::size_t count, int ms) {
  // Returns as soon as count bytes are there, or with fewer at the time limit. A test for silence
  // asks for one byte, expects none, and so always waits the full ms.
  Bytes got;
  const int64_t until = NowUs() + ms * 1000;
  while (got.size() < count && NowUs() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    uint8_t buf[512];
    // One read may fetch more than count asks for, and the surplus is kept. Comparing the result
    // with the expected answer thus also fails on extra bytes that came along with it.
    ssize_t n = read(fd, buf, sizeof buf);
    // End of file and errors add nothing, and the loop keeps trying until the deadline. A line
    // that is gone looks the same as a silent board.
    if (n > 0) got.insert(got.end(), buf, buf + n);
  }
  return got;
}

void Send(int fd, const Bytes& b) {
  // The whole buffer must go out in one write. A failed ASSERT in a helper leaves only the helper,
  // so the test calling it goes on and fails again at the missing answer.
  ASSERT_EQ(write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
}

// With --keep-state a host's close doesn't put the board back to its start, so one dialogue can be
// spread over several opens. The first two opens must leave the board unmatched, or the third
// would not get its 0x00.
TEST(SimProgram, SurvivesOpenCloseOpenAndKeepsItsState) {
  const std::string link = TempPath("link1"), writer = TempPath("writer1.bin");
  SimProcess sim(
      {"--cpu", "3052F", "--link", link, "--writer-out", writer, "--dir", "/tmp", "--keep-state"});
  ASSERT_EQ(sim.first_line(), "READY " + link);

  int fd = OpenHost(link, B38400);
  ASSERT_GE(fd, 0);
  Send(fd, {0x00});
  EXPECT_TRUE(ReadFor(fd, 1, 300).empty());  // 38400 bit/s is not a boot-mode rate
  close(fd);

  fd = OpenHost(link, B19200, true);
  ASSERT_GE(fd, 0);
  Send(fd, {0x00});
  EXPECT_TRUE(ReadFor(fd, 1, 300).empty());  // nor is a frame with two stop bits
  close(fd);

  fd = OpenHost(link, B19200);
  ASSERT_GE(fd, 0);
  Send(fd, {0x00});
  EXPECT_EQ(ReadFor(fd, 1, 2000), Bytes{0x00});
  close(fd);

  // The board stayed plugged in: matched, it now waits for 0x55.
  fd = OpenHost(link, B19200);
  ASSERT_GE(fd, 0);
  Send(fd, {0x55});
  EXPECT_EQ(ReadFor(fd, 1, 2000), Bytes{0xAA});
  // A download is a two-byte length, high byte first, and then the data. 0x0002 announces 0xAB and
  // 0xCD. The board echoes all four bytes and adds 0xAA when the data is complete, which makes
  // five.
  Send(fd, {0x00, 0x02, 0xAB, 0xCD});
  EXPECT_EQ(ReadFor(fd, 5, 2000), (Bytes{0x00, 0x02, 0xAB, 0xCD, 0xAA}));
  close(fd);

  // The file is read only after the program has ended. It holds the two data bytes alone, without
  // the length in front of them.
  EXPECT_EQ(sim.Stop(), 0);
  std::ifstream f(writer, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(image, "\xAB\xCD");
  unlink(writer.c_str());
}

// Host bytes in the transcript, with their times in microseconds.
std::vector<std::pair<int64_t, int>> HostEvents(const std::string& path, bool from_host) {
  // from_host picks the lines marked "host"; false picks the lines with any other name. The order
  // of the file is kept, so neighbours in the result can be compared for their distance in time.
  std::ifstream f(path);
  std::vector<std::pair<int64_t, int>> ev;
  std::string line;
  while (std::getline(f, line)) {
    long long s = 0, us = 0;
    char who[16] = {};
    unsigned b = 0;
    // Lines of another form are skipped. The fraction is read as a whole number of microseconds,
    // so it needs six digits: 1.000250 gives 1 and 250, hence 1000250. The width 15 leaves room in
    // who for the closing zero.
    if (std::sscanf(line.c_str(), "%lld.%lld %15s %x", &s, &us, who, &b) != 4) continue;
    if ((std::string(who) == "host") == from_host) ev.push_back({s * 1000000 + us, int(b)});
  }
  return ev;
}

TEST(SimProgram, LineTimePacesBothDirectionsAtTheHostsRate) {
  const std::string link = TempPath("link2"), tr = TempPath("transcript2.txt");
  SimProcess sim({"--cpu", "3048F", "--link", link, "--line-time", "--transcript", tr});
  ASSERT_EQ(sim.first_line(), "READY " + link);
  int fd = OpenHost(link, B4800);
  ASSERT_GE(fd, 0);
  Send(fd, {0x00});
  ASSERT_EQ(ReadFor(fd, 1, 2000), Bytes{0x00});
  Send(fd, {0x55});
  ASSERT_EQ(ReadFor(fd, 1, 2000), Bytes{0xAA});
  // 100 bytes handed over at once: at 4800 bit/s they take over 200 ms on
  // the line, and their echoes as long again behind them.
  Bytes dl{0x00, 0x62};
  // The length 0x62 is 98, so 98 data bytes follow it and the burst is 100 bytes in all.
  for (int i = 0; i < 98; ++i) dl.push_back(static_cast<uint8_t>(i));
  const int64_t start = NowUs();
  Send(fd, dl);
  // 100 echoes and the closing 0xAA.
  Bytes echo = ReadFor(fd, 101, 5000);
  const int64_t took = NowUs() - start;
  close(fd);
  ASSERT_EQ(echo.size(), 101u);
  EXPECT_EQ(echo.back(), 0xAA);
  const int64_t per = ByteMicros(4800, 8, 0, 0);  // 2084 us
  // Only a lower bound is checked. A busy machine can make the transfer slower, but a paced line
  // can't be faster than 100 x 2084 us = 208.4 ms.
  EXPECT_GE(took, 100 * per);
  EXPECT_EQ(sim.Stop(), 0);

  auto host = HostEvents(tr, true);
  auto target = HostEvents(tr, false);
  // The host sent 0x00, 0x55 and the burst, 1 + 1 + 100 bytes. The target sent 0x00, 0xAA, 100
  // echoes and the closing 0xAA, which makes 103.
  ASSERT_EQ(host.size(), 102u);
  ASSERT_EQ(target.size(), 103u);
  // Each of the host's bytes reaches the target a line time after the one before.
  for (std::size_t i = 3; i < host.size(); ++i) {
    EXPECT_GE(host[i].first - host[i - 1].first, per) << "byte " << i;
  }
  for (std::size_t i = 3; i < target.size(); ++i) {
    EXPECT_GE(target[i].first - target[i - 1].first, per) << "byte " << i;
  }
  unlink(tr.c_str());
}

// The bit-rate selections of a 3069F host for 19200 bit/s at 20 MHz and for
// 9600 bit/s at 12 MHz.
const Bytes kSelect19200At20MHz{0x3F, 0x07, 0x00, 0xC0, 0x07, 0xD0, 0x01, 0x01, 0x01, 0x20};
// The rate stands in hundreds of bit/s and the clock in hundredths of a MHz: 0x0060 is 96 for
// 9600, and 0x04B0 is 1200 for 12 MHz. The last byte brings the sum of the frame to 0 modulo 256.
// Here the others add up to 0x15D, and 0xA3 makes it 0x200.
const Bytes kSelect9600At12MHz{0x3F, 0x07, 0x00, 0x60, 0x04, 0xB0, 0x01, 0x01, 0x01, 0xA3};

// A 3069F host up to its first block, or its first `steps` steps only.
void HostUpToProgramming(int fd, const Bytes& selection = kSelect19200At20MHz, int steps = 8) {
  const Bytes sent[] = {{0x00},
                        {0x55},
                        {0x10, 0x04, 0x30, 0x31, 0x30, 0x31, 0x2A},
                        {0x11, 0x01, 0x00, 0xEE},
                        selection,
                        {0x06},
                        {0x40},
                        {0x43}};
  const Bytes answers[] = {{0x00}, {0xE6}, {0x06}, {0x06}, {0x06}, {0x06}, {0x06}, {0x06}};
  for (int i = 0; i < steps; ++i) {
    Send(fd, sent[i]);
    ASSERT_EQ(ReadFor(fd, answers[i].size(), 2000), answers[i]) << "step " << i;
  }
}

TEST(SimProgram, WithOnceEndsByItselfAfterTheDialogueAndWritesFlash) {
  const std::string link = TempPath("link3"), flash = TempPath("flash3.bin");
  // A 12 MHz board, the clock the host's bit-rate selection names.
  SimProcess sim({"--cpu", "3069F", "--link", link, "--erase-ms", "10", "--flash-out", flash,
                  "--clock", "12", "--once"});
  ASSERT_EQ(sim.first_line(), "READY " + link);
  int fd = OpenHost(link, B9600);
  ASSERT_GE(fd, 0);
  HostUpToProgramming(fd, kSelect9600At12MHz);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // The command 0x50, the address 0x00000100 with its high byte first, 128 data bytes and a
  // checksum.
  Bytes block{0x50, 0x00, 0x00, 0x01, 0x00};
  for (int i = 0; i < 128; ++i) block.push_back(static_cast<uint8_t>(i));
  uint8_t sum = 0;
  for (uint8_t b : block) sum = static_cast<uint8_t>(sum + b);
  // The negated sum makes the whole frame add up to 0 modulo 256. Command and address give 0x51
  // and the data 0x1FC0, together 0x2011, so 0xEF is appended.
  block.push_back(static_cast<uint8_t>(-sum));
  Send(fd, block);
  ASSERT_EQ(ReadFor(fd, 1, 2000), Bytes{0x06});
  // The address 0xFFFFFFFF carries no data and closes the programming. 0x50 and four times 0xFF
  // add up to 0x44C, and 0xB4 completes them to 0x500.
  Send(fd, {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4});
  ASSERT_EQ(ReadFor(fd, 1, 2000), Bytes{0x06});
  close(fd);
  int code = -1;
  ASSERT_TRUE(sim.Exited(5000, &code));
  EXPECT_EQ(code, 0);
  std::ifstream f(flash, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(f)), {});
  // The file is the whole 512 KiB of flash and not just the block. The data 0x00 to 0x7F fills
  // 0x100 to 0x17F, and the byte after it still reads as erased, 0xFF.
  ASSERT_EQ(image.size(), 512u * 1024);
  EXPECT_EQ(static_cast<uint8_t>(image[0x100]), 0x00);
  EXPECT_EQ(static_cast<uint8_t>(image[0x17F]), 0x7F);
  EXPECT_EQ(static_cast<uint8_t>(image[0x180]), 0xFF);
  unlink(flash.c_str());
}

TEST(SimProgram, HangupFaultDropsTheTerminal) {
  const std::string link = TempPath("link4");
  SimProcess sim({"--cpu", "3048F", "--link", link, "--fault", "55=hangup"});
  ASSERT_EQ(sim.first_line(), "READY " + link);
  int fd = OpenHost(link, B9600);
  ASSERT_GE(fd, 0);
  Send(fd, {0x00});
  ASSERT_EQ(ReadFor(fd, 1, 2000), Bytes{0x00});
  Send(fd, {0x55});
  int code = -1;
  ASSERT_TRUE(sim.Exited(3000, &code));
  // The text can be read after the program's end because the pipe keeps what was written until it
  // is drained.
  EXPECT_EQ(sim.ReadLine(1000).find("hung up") != std::string::npos, true);
  Bytes b(4);
  // With the other side of the pseudo-terminal closed, read gives 0 or an error, depending on the
  // system. Both count as gone.
  EXPECT_LE(read(fd, b.data(), b.size()), 0);  // the line is gone
  close(fd);
  EXPECT_NE(access(link.c_str(), F_OK), 0);
}

// What the program printed after its READY line, up to its end.
std::string RestOfOutput(SimProcess& sim) {
  std::string text;
  // Call this after Stop() or Exited(), so that the end of the pipe ends the loop at once. While
  // the program still runs, the loop ends only after a second of silence. A blank line would end
  // it too.
  for (std::string line; !(line = sim.ReadLine(1000)).empty();) text += line + "\n";
  return text;
}

TEST(SimProgram, TheHostsCloseResetsTheBoardIntoBootModeAndItsFlashStays) {
  const std::string link = TempPath("link5"), flash = TempPath("flash5.bin");
  SimProcess sim({"--cpu", "3069F", "--link", link, "--erase-ms", "10", "--flash-out", flash});
  ASSERT_EQ(sim.first_line(), "READY " + link);
  int fd = OpenHost(link, B19200);
  ASSERT_GE(fd, 0);
  HostUpToProgramming(fd);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  Bytes block{0x50, 0x00, 0x00, 0x01, 0x00};
  block.insert(block.end(), 128, 0x5A);
  uint8_t sum = 0;
  for (uint8_t b : block) sum = static_cast<uint8_t>(sum + b);
  // 128 bytes of 0x5A add up to 0x2D00 and leave the low byte of the sum at 0x51, so the checksum
  // is 0xAF.
  block.push_back(static_cast<uint8_t>(-sum));
  Send(fd, block);
  ASSERT_EQ(ReadFor(fd, 1, 2000), Bytes{0x06});
  close(fd);  // in the middle of programming, as a host that gave up

  // The next write finds the boot mode: it matches a rate and answers 0x55.
  fd = OpenHost(link, B9600);
  ASSERT_GE(fd, 0);
  Send(fd, {0x00});
  EXPECT_EQ(ReadFor(fd, 1, 2000), Bytes{0x00});
  Send(fd, {0x55});
  EXPECT_EQ(ReadFor(fd, 1, 2000), Bytes{0xE6});
  close(fd);

  EXPECT_EQ(sim.Stop(), 0);
  // Two closes, two resets: the one in the middle of programming and the one after the short
  // second dialogue.
  EXPECT_NE(RestOfOutput(sim).find("reset into boot mode 2 times as the host closed the line"),
            std::string::npos);
  std::ifstream f(flash, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(image.size(), 512u * 1024);
  // The block outlived both resets. The byte just before it shows that nothing was written outside
  // its range.
  EXPECT_EQ(static_cast<uint8_t>(image[0x0FF]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(image[0x100]), 0x5A);
  EXPECT_EQ(static_cast<uint8_t>(image[0x17F]), 0x5A);
  unlink(flash.c_str());
}

// A host that leaves a byte behind and closes while the next host opens:
// both reach the board in one look at the line (the board is held stopped
// meanwhile), and the byte is the old dialogue's, not the new one's first.
TEST(SimProgram, AByteTheLastHostLeftIsNotTheNextHostsFirst) {
  const std::string link = TempPath("link-left");
  SimProcess sim({"--cpu", "3052F", "--link", link});
  ASSERT_EQ(sim.first_line(), "READY " + link);
  int fd = OpenHost(link, B19200);
  ASSERT_GE(fd, 0);
  Send(fd, {0x00});
  ASSERT_EQ(ReadFor(fd, 1, 2000), Bytes{0x00});
  Send(fd, {0x55});
  ASSERT_EQ(ReadFor(fd, 1, 2000), Bytes{0xAA});

  // While the board is stopped, the stray byte, the close and the next open all pile up. It then
  // finds them together, an overlap that would otherwise depend on chance timing.
  ASSERT_EQ(kill(sim.pid(), SIGSTOP), 0);
  Send(fd, {0x4E});  // a write's closing 'N', not waited for
  close(fd);
  fd = OpenHost(link, B19200);
  // The board is woken before the open is checked, so a failed open doesn't leave it stopped.
  ASSERT_EQ(kill(sim.pid(), SIGCONT), 0);
  ASSERT_GE(fd, 0);
  Send(fd, {0x00});
  EXPECT_EQ(ReadFor(fd, 1, 2000), Bytes{0x00});
  Send(fd, {0x55});
  EXPECT_EQ(ReadFor(fd, 1, 2000), Bytes{0xAA});
  close(fd);

  EXPECT_EQ(sim.Stop(), 0);
  const std::string out = RestOfOutput(sim);
  // Had 0x4E been counted to the new dialogue, it would have come ahead of the 0x00 that matches
  // the rate and been reported with this message.
  EXPECT_EQ(out.find("sent before the bit rate was matched"), std::string::npos) << out;
  EXPECT_NE(out.find(", 0 deviations"), std::string::npos) << out;
  EXPECT_NE(out.find("reset into boot mode 2 times"), std::string::npos) << out;
}

// Three faults are set and one dialogue is run that can reach only the first. The summary must
// name the two others, with how often their step came, and leave out the one that fired.
TEST(SimProgram, TheSummaryNamesEachFaultThatNeverFired) {
  const std::string link = TempPath("link6");
  SimProcess sim({"--cpu", "3048F", "--link", link, "--fault", "55=wrong", "--fault",
                  "match:1=silence", "--fault", "device=silence"});
  ASSERT_EQ(sim.first_line(), "READY " + link);
  int fd = OpenHost(link, B9600);
  ASSERT_GE(fd, 0);
  Send(fd, {0x00});
  ASSERT_EQ(ReadFor(fd, 1, 2000), Bytes{0x00});
  Send(fd, {0x55});
  ASSERT_EQ(ReadFor(fd, 1, 2000), Bytes{0x2A});  // 0xAA, the fault's top bit flipped
  close(fd);
  EXPECT_EQ(sim.Stop(), 0);
  const std::string out = RestOfOutput(sim);
  // The number behind the step counts from 0, so match:1 waits for a second matching, and this run
  // has only one.
  EXPECT_NE(out.find("fault match:1=silence never fired (its step match came 1 time)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("fault device=silence never fired (its step device came 0 times)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("55=wrong"), std::string::npos) << out;
}

// kakikomi-cli run to its end; its status and all it printed.
struct CliRun {
  int status = -1;
  std::string output;
};
CliRun RunCli(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    // Error messages go into the same pipe, so a failed EXPECT can show all the program said.
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    std::vector<std::string> all{KAKIKOMI_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  CliRun run;
  char buf[4096];
  // The output is read to its end before waitpid. The other way round, a program that filled the
  // pipe would block on writing while the test waited for it to end.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) run.output.append(buf, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A program folder of its own and a one-block flash file, for writes with
// kakikomi-cli against the simulator.
struct CliWrite : ::testing::Test {
  CliWrite() {
    // mkdtemp writes the final name over the X's, so this must be an array of its own and not a
    // pointer to a literal.
    char name[] = "/tmp/kakikomi_sim_cli_XXXXXX";
    dir = mkdtemp(name) ? name : "";
    link = dir + "/tty";
    file = dir + "/one.mot";
    // The count 07 covers two address bytes, four data bytes and the checksum. The bytes from 07
    // to 78 add up to 0x11B, and the complement of the low byte 0x1B is 0xE4.
    std::ofstream(file) << "S107000012345678E4\nS9030000FC\n";
  }
  ~CliWrite() override {
    // rmdir removes only an empty folder, so the files go first. Tests that let the simulator
    // write a flash file in here remove it themselves.
    unlink(file.c_str());
    unlink((dir + "/Mon0.ini").c_str());
    unlink((dir + "/Mon0.ini.lock").c_str());
    rmdir(dir.c_str());
  }
  // The clock is what the host claims. The simulator has its own --clock, so a test can make the
  // two disagree.
  CliRun Write(const std::string& clock) {
    return RunCli({"write", "--dir", dir, "--cpu", "3069F", "--clock", clock, "--port", link,
                   "--quiet", file});
  }
  std::string dir, link, file;
};

struct SecondWriteCase {
  const char* name;
  bool keep_state;
};

// GoogleTest finds this overload by the type and prints the case's name instead of its raw bytes.
void PrintTo(const SecondWriteCase& c, std::ostream* os) { *os << c.name; }

class SecondWrite : public CliWrite, public ::testing::WithParamInterface<SecondWriteCase> {};

// The fault silences the first device selection only. After a reset the second write can thus
// succeed, while with the state kept it meets a board in the middle of the old dialogue.
TEST_P(SecondWrite, AfterAFailedWriteFindsABootModeUnlessTheStateIsKept) {
  const std::string flash = dir + "/flash.bin";
  std::vector<std::string> args{"--cpu",       "3069F",   "--link", link,      "--erase-ms",
                                "10",          "--clock", "20",     "--fault", "device=silence",
                                "--flash-out", flash};
  if (GetParam().keep_state) args.push_back("--keep-state");
  SimProcess sim(args);
  ASSERT_EQ(sim.first_line(), "READY " + link);

  const CliRun first = Write("20");
  EXPECT_EQ(first.status, 4) << first.output;  // no answer to the device selection
  const CliRun second = Write("20");
  int code = -1;
  if (GetParam().keep_state) {
    // The board still stands after its device selection, where 0x00 is no command.
    EXPECT_NE(second.status, 0) << second.output;
    EXPECT_EQ(sim.Stop(), 0);
  } else {
    EXPECT_EQ(second.status, 0) << second.output;
    // Written, and the host gone: the board waits for the next write.
    EXPECT_FALSE(sim.Exited(500, &code)) << "ended with " << code;
    EXPECT_EQ(sim.Stop(), 0);
  }
  std::ifstream f(flash, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(image.size(), 512u * 1024);
  // A board that kept its state was never programmed and reads as erased. The other one holds the
  // data of the S-record file.
  EXPECT_EQ(image.substr(0, 4), GetParam().keep_state ? "\xFF\xFF\xFF\xFF" : "\x12\x34\x56\x78");
  unlink(flash.c_str());
}

INSTANTIATE_TEST_SUITE_P(States, SecondWrite,
                         ::testing::Values(SecondWriteCase{"reset", false},
                                           SecondWriteCase{"kept", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A board on the desk: written, half-spoken to by a host that gave up, and
// written again, all without being started anew.
struct ServeCase {
  const char* cpu;
  // What a host that leaves half-way sends, and the board's answer to each.
  std::vector<std::pair<Bytes, Bytes>> half_way;
};

void PrintTo(const ServeCase& c, std::ostream* os) { *os << c.cpu; }

class ServesWriteAfterWrite : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServesWriteAfterWrite, UntilSigterm) {
  const ServeCase& c = GetParam();
  // This one chip answers 0x55 with 0xE6. It also gets a --clock on both sides and another rate
  // for the half-way host.
  const bool boot_program = std::string(c.cpu) == "3069F";
  test::TempDir dir("sim-serve");
  test::CopyStandInWriters(dir.path());
  const std::string link = dir.File("tty"), flash = dir.File("flash.bin");
  const std::string first =
      dir.Write("first.mot", test::SRecordFile({{0x000, test::Bytes(4, 0x11)}}));
  const std::string second =
      dir.Write("second.mot", test::SRecordFile({{0x100, test::Bytes(4, 0xA0)}}));
  std::vector<std::string> sim_args{"--cpu",      c.cpu, "--link",      link,
                                    "--erase-ms", "10",  "--flash-out", flash};
  std::vector<std::string> write{"write", "--dir",  dir.path(), "--cpu",
                                 c.cpu,   "--port", link,       "--quiet"};
  if (boot_program) {
    // Simulator and host get the same clock, so the bit rate the host selects fits the board.
    for (auto* args : {&sim_args, &write}) args->insert(args->end(), {"--clock", "20"});
  }
  SimProcess sim(sim_args);
  ASSERT_EQ(sim.first_line(), "READY " + link);

  std::vector<std::string> w = write;
  w.push_back(first);
  const CliRun one = RunCli(w);
  EXPECT_EQ(one.status, 0) << one.output;

  int fd = OpenHost(link, boot_program ? B9600 : B19200);
  ASSERT_GE(fd, 0);
  // The host leaves after the last pair. For the download chips that is after a length of 4 and
  // only two of the data bytes, so the board still expects more when the line closes.
  for (const auto& [sent, answer] : c.half_way) {
    Send(fd, sent);
    ASSERT_EQ(ReadFor(fd, answer.size(), 2000), answer) << "after " << int(sent[0]);
  }
  close(fd);

  w = write;
  w.push_back(second);
  const CliRun two = RunCli(w);
  EXPECT_EQ(two.status, 0) << two.output;

  int code = -1;
  ASSERT_FALSE(sim.Exited(300, &code)) << "ended with " << code;
  EXPECT_EQ(sim.Stop(), 0);
  const std::string out = RestOfOutput(sim);
  // Only the two whole writes count as dialogues ended, but each of the three hosts closed the
  // line, the half-way one too. Hence 2 here and 3 resets below.
  EXPECT_NE(out.find("kakikomi-sim: 2 dialogues ended\n"), std::string::npos) << out;
  EXPECT_NE(out.find("reset into boot mode 3 times"), std::string::npos) << out;
  EXPECT_NE(out.find(", 0 deviations"), std::string::npos) << out;
  // symlink_status looks at the link itself. Following it would report a link left behind as gone,
  // because its terminal no longer exists.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << link;
  // The second write erased the first's bytes and programmed its own.
  const std::string image = test::ReadFile(flash);
  // The size is checked first because substr throws when its start lies behind the end.
  ASSERT_GE(image.size(), 0x104u);
  EXPECT_EQ(image.substr(0, 4), std::string(4, '\xFF'));
  EXPECT_EQ(image.substr(0x100, 4), "\xA0\xA1\xA2\xA3");
}

// clang-format off
const Bytes kDownloadHalfWay{0x00, 0x04, 0x01, 0x02};
INSTANTIATE_TEST_SUITE_P(
    EveryChip, ServesWriteAfterWrite,
    ::testing::Values(
        ServeCase{"3048F", {{{0x00}, {0x00}}, {{0x55}, {0xAA}}, {kDownloadHalfWay, kDownloadHalfWay}}},
        ServeCase{"3052F", {{{0x00}, {0x00}}, {{0x55}, {0xAA}}, {kDownloadHalfWay, kDownloadHalfWay}}},
        ServeCase{"3067F", {{{0x00}, {0x00}}, {{0x55}, {0xAA}}, {kDownloadHalfWay, kDownloadHalfWay}}},
        ServeCase{"3069F", {{{0x00}, {0x00}}, {{0x55}, {0xE6}},
                            {{0x10, 0x04, 0x30, 0x31, 0x30, 0x31, 0x2A}, {0x06}}}}),
    [](const auto& info) { return std::string("H8_") + info.param.cpu; });
// clang-format on

// A fault's K counts its step's replies since the start, not since the
// board's last reset: the same fault does not strike every write.
TEST_F(CliWrite, AFaultStrikesTheWriteItsCountNames) {
  // first and second are the exit statuses expected of the two writes. Without a number a fault
  // strikes the first reply of its step, and with :1 the second, so the failing write changes
  // places between the cases.
  struct Case {
    const char* fault;
    int first, second;
    const char* flash_head;  // what the flash holds at the end
  } cases[] = {
      {"55=wrong", 3, 0, "\x12\x34\x56\x78"},
      // The second write ends before its erase: the first one's bytes stay.
      {"55:1=silence", 0, 3, "\x12\x34\x56\x78"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string flash = dir + "/flash.bin";
    SimProcess sim({"--cpu", "3069F", "--link", link, "--erase-ms", "10", "--clock", "20",
                    "--fault", c.fault, "--flash-out", flash});
    ASSERT_EQ(sim.first_line(), "READY " + link);
    const CliRun first = Write("20");
    EXPECT_EQ(first.status, c.first) << first.output;
    const CliRun second = Write("20");
    EXPECT_EQ(second.status, c.second) << second.output;
    EXPECT_EQ(sim.Stop(), 0);
    // The statuses alone could come from some other failure. This makes sure the fault itself was
    // used.
    EXPECT_EQ(RestOfOutput(sim).find("never fired"), std::string::npos);
    EXPECT_EQ(test::ReadFile(flash).substr(0, 4), c.flash_head);
    // The next case uses the same path and must not find this one's file. The folder also has to
    // be empty when the fixture removes it.
    unlink(flash.c_str());
  }
}

// A 3069F host stopped right after its erase command (the erase takes 2 s
// before it is acknowledged): the board is reset as the host closes, and
// the next write, started at once, finds a boot mode that answers at once.
TEST_F(CliWrite, AWriteRightAfterOneStoppedAtTheEraseFindsAFreshBootMode) {
  SimProcess sim({"--cpu", "3069F", "--link", link, "--clock", "20"});
  ASSERT_EQ(sim.first_line(), "READY " + link);
  int fd = OpenHost(link, B19200);
  ASSERT_GE(fd, 0);
  HostUpToProgramming(fd, kSelect19200At20MHz, 6);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  Send(fd, {0x40});
  close(fd);
  const CliRun run = Write("20");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_NE(RestOfOutput(sim).find("reset into boot mode 2 times"), std::string::npos);
}

// A reply that comes after its host has closed the line goes to nobody:
// the next host never reads it, whether the board was reset or kept.
TEST(SimProgram, AReplyDelayedPastItsHostsEndIsNotTheNextHosts) {
  struct Case {
    const char* name;
    bool keep_state;
    Bytes next_sent, next_answer;  // the next host's first step, and the board's answer
  } cases[] = {
      {"reset", false, {0x00}, {0x00}},
      {"kept", true, {0x10, 0x04, 0x30, 0x31, 0x30, 0x31, 0x2A}, {0x06}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = TempPath("link-delayed");
    std::vector<std::string> args{"--cpu", "3069F", "--link", link, "--fault", "55=delay:800"};
    if (c.keep_state) args.push_back("--keep-state");
    SimProcess sim(args);
    ASSERT_EQ(sim.first_line(), "READY " + link);
    int fd = OpenHost(link, B19200);
    ASSERT_GE(fd, 0);
    Send(fd, {0x00});
    ASSERT_EQ(ReadFor(fd, 1, 2000), Bytes{0x00});
    Send(fd, {0x55});
    // The host waits a while for the 0xE6, due 800 ms after the 0x55, and
    // gives up.
    EXPECT_EQ(ReadFor(fd, 1, 200), Bytes{});
    close(fd);

    fd = OpenHost(link, B19200);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadFor(fd, 1, 1500), Bytes{}) << "the last host's reply";
    Send(fd, c.next_sent);
    EXPECT_EQ(ReadFor(fd, c.next_answer.size() + 1, 1000), c.next_answer);
    close(fd);
    EXPECT_EQ(sim.Stop(), 0);
  }
}

// SIGTERM and SIGINT end the board wherever it stands, with the terminal and
// its link gone and the summary printed.
TEST(SimProgram, ASignalEndsItCleanly) {
  for (const int sig : {SIGTERM, SIGINT}) {
    // Both signals are tried on an idle board and on one matched with an open host, four runs in
    // all.
    for (const bool host_open : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (host_open ? ", a host on the line" : ", idle"));
      const std::string link = TempPath("link_sig");
      SimProcess sim({"--cpu", "3052F", "--link", link});
      ASSERT_EQ(sim.first_line(), "READY " + link);
      int fd = -1;
      if (host_open) {
        fd = OpenHost(link, B19200);
        ASSERT_GE(fd, 0);
        Send(fd, {0x00});
        ASSERT_EQ(ReadFor(fd, 1, 2000), Bytes{0x00});
      }
      kill(sim.pid(), sig);
      int code = -1;
      ASSERT_TRUE(sim.Exited(3000, &code));
      // A program killed by the signal would give -1 here, so 0 shows that it handled the signal.
      EXPECT_EQ(code, 0);
      EXPECT_NE(RestOfOutput(sim).find("kakikomi-sim: H8/3052F "), std::string::npos);
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
      if (fd >= 0) {
        uint8_t b = 0;
        EXPECT_LE(read(fd, &b, 1), 0) << "the line is gone";
        close(fd);
      }
    }
  }
}

// The boot program sets its bit-rate register from the clock the host
// names; a 20 MHz board told 25 MHz runs at 20 / (32 x 41) MHz = 15244 bit/s
// from then on and does not understand the host's confirmation.
TEST_F(CliWrite, A3069FHostClockThatNeedsAnotherRegisterFailsAtTheConfirmation) {
  // Told 20.5 MHz, the board sets the same register as for its true 20 MHz. It runs at 20 MHz /
  // (32 x 33) = 18939 bit/s either way, and the write goes through.
  struct Case {
    const char* host_clock;
    int status;
  } cases[] = {
      {"25", 11},   // register 40 where 20 MHz needs 32
      {"20.5", 0},  // register 32 all the same
  };
  for (const Case& c : cases) {
    SimProcess sim({"--cpu", "3069F", "--link", link, "--erase-ms", "10", "--clock", "20"});
    ASSERT_EQ(sim.first_line(), "READY " + link);
    const CliRun run = Write(c.host_clock);
    EXPECT_EQ(run.status, c.status) << c.host_clock << " MHz\n" << run.output;
    if (c.status != 0) {
      EXPECT_NE(run.output.find("196"), std::string::npos) << run.output;
    }
    // Each round reuses the link, so the program must be gone before the next one starts.
    sim.Stop();
  }
}

// A host sets a rate that has no code of its own by number; the board reads
// the rate in use the same way, so a fast 3069F write at such a rate goes
// through (at 20 MHz each is made within 2 %).
TEST_F(CliWrite, A3069FWriteAtARateSetByNumberGoesThrough) {
  for (const char* rate : {"38400", "76800", "153600"}) {
    SCOPED_TRACE(rate);
    // Kept as the write left it, the board's summary tells the rate it ended at.
    SimProcess sim(
        {"--cpu", "3069F", "--link", link, "--erase-ms", "10", "--clock", "20", "--keep-state"});
    ASSERT_EQ(sim.first_line(), "READY " + link);
    const CliRun run = RunCli({"write", "--dir", dir, "--cpu", "3069F", "--clock", "20", "--port",
                               link, "--rate", rate, "--quiet", file});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(sim.Stop(), 0);
    const std::string out = RestOfOutput(sim);
    EXPECT_NE(out.find(std::string("ended at ") + rate + " bit/s"), std::string::npos) << out;
    EXPECT_NE(out.find(", 0 deviations"), std::string::npos) << out;
  }
}

struct ArgCase {
  std::vector<std::string> args;
  bool ok;
  // A part of the message is enough here, and accepted rows leave it empty. SimRuleTest compares
  // whole messages.
  const char* error_part;
};

TEST(SimArgs, Table) {
  const ArgCase cases[] = {
      {{"--cpu", "3069F", "--link", "/tmp/x"}, true, ""},
      {{"--cpu", "H8/3052F", "--link", "/tmp/x", "--rates", "9600,19200", "--clock", "24.576",
        "--fault", "data:3=wrong:12", "--fault", "end=hangup", "--final-reply", "30"},
       true,
       ""},
      {{"--link", "/tmp/x"}, false, "--cpu"},
      {{"--cpu", "3048F"}, false, "--link"},
      {{"--cpu", "3050F", "--link", "/tmp/x"}, false, "unknown chip"},
      {{"--cpu", "3048F", "--link", "/tmp/x", "--rates", "9600,,4800"}, false, "--rates"},
      {{"--cpu", "3048F", "--link", "/tmp/x", "--clock", "fast"}, false, "--clock"},
      {{"--cpu", "3048F", "--link", "/tmp/x", "--fault", "nope=silence"}, false, "unknown step"},
      {{"--cpu", "3048F", "--link", "/tmp/x", "--final-reply", "15"}, false, "--final-reply"},
      {{"--cpu", "3069F", "--link", "/tmp/x", "--max-rate", "0"}, false, "--max-rate"},
      {{"--cpu", "3069F", "--link", "/tmp/x", "--max-rate", "fast"}, false, "--max-rate"},
      {{"--cpu", "3048F", "--link", "/tmp/x", "--bogus"}, false, "unknown option '--bogus'"},
      {{"--cpu", "3067F", "--link", "/tmp/x", "--usb-latency", "-1"}, false, "--usb-latency"},
      {{"--cpu", "3067F", "--link", "/tmp/x", "--usb-latency", "2ms"}, false, "--usb-latency"},
      {{"--cpu", "3067F", "--link", "/tmp/x", "--rate-error", "11"}, false, "--rate-error"},
      {{"--cpu", "3067F", "--link", "/tmp/x", "--sci-loop", "rdrf"}, false, "--sci-loop"},
      {{"--cpu", "3048F", "--link"}, false, "needs a value"},
  };
  for (const ArgCase& c : cases) {
    std::vector<std::string> args{"kakikomi-sim"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Each row gets a fresh config and error, so nothing of one row can show in the next.
    ServerConfig config;
    std::string print;
    std::string error;
    EXPECT_EQ(ParseServerArgs(args, &config, &print, &error), c.ok) << args[1] << " " << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
  }
  ServerConfig config;
  std::string print;
  std::string error;
  ASSERT_TRUE(ParseServerArgs({"kakikomi-sim", "--cpu", "3052f", "--link", "/tmp/x", "--rates",
                               "9600,19200", "--clock", "24.576", "--fault", "data:3=wrong:12"},
                              &config, &print, &error));
  // The lower-case "3052f" names the same chip as "3052F".
  EXPECT_EQ(config.options.chip, Chip::H8_3052F);
  EXPECT_EQ(config.options.rates, (std::vector<uint32_t>{9600, 19200}));
  EXPECT_DOUBLE_EQ(config.options.clock_mhz, 24.576);
  ASSERT_EQ(config.options.faults.size(), 1u);
  EXPECT_EQ(config.options.faults[0].k, 3);
  ASSERT_TRUE(
      ParseServerArgs({"kakikomi-sim", "--cpu", "3069F", "--link", "/tmp/x", "--max-rate", "38400"},
                      &config, &print, &error));
  EXPECT_EQ(config.options.max_rate, 38400u);
  EXPECT_FALSE(config.options.sci);
  ASSERT_TRUE(
      ParseServerArgs({"kakikomi-sim", "--cpu", "3052F", "--link", "/tmp/x", "--usb-latency", "1.5",
                       "--rate-error=3", "--sci", "--sci-loop", "tend"},
                      &config, &print, &error))
      << error;
  EXPECT_DOUBLE_EQ(config.options.usb_latency_ms, 1.5);
  EXPECT_DOUBLE_EQ(config.options.rate_error_pct, 3.0);
  EXPECT_TRUE(config.options.sci);
  EXPECT_EQ(config.options.sci_loop, Options::SciLoop::Tend);
  // None of the accepted lines above may have asked for text to be printed. This has to stand
  // before --help fills print.
  EXPECT_EQ(print, "");
  ASSERT_TRUE(ParseServerArgs({"kakikomi-sim", "--help"}, &config, &print, &error));
  // rfind with position 0 can match only at the very start, so the usage line must come first.
  EXPECT_EQ(print.rfind("usage: kakikomi-sim", 0), 0u) << print;
  // The steps a fault can be put on are named where --fault is explained,
  // each one a name --fault takes.
  const std::size_t from = print.find("STEP is one of");
  ASSERT_NE(from, std::string::npos) << print;
  for (const char* step : {"match", "55", "echo", "ready", "blocknumlo", "progstate", "state"}) {
    // The search starts at the list, so a step's name earlier in the text doesn't count. The space
    // in front keeps "state" from being found inside "progstate".
    EXPECT_NE(print.find(std::string(" ") + step, from), std::string::npos) << step << "\n"
                                                                            << print;
    Fault f;
    EXPECT_TRUE(ParseFault(std::string(step) + "=silence", &f, &error)) << step << ": " << error;
  }
}

// The rules of every program of kakikomi, as the simulator keeps them.
struct RuleCase {
  const char* name;
  std::vector<std::string> args;  // after --cpu 3048F --link /tmp/x
  const char* error;              // nullptr: accepted
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class SimRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(SimRuleTest, AsEveryProgramReadsIt) {
  const RuleCase& c = GetParam();
  std::vector<std::string> args{"kakikomi-sim", "--cpu", "3048F", "--link", "/tmp/x"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  ServerConfig config;
  std::string print, error;
  const bool ok = ParseServerArgs(args, &config, &print, &error);
  if (c.error == nullptr) {
    ASSERT_TRUE(ok) << error;
    // 12.5 has an exact binary form, so a plain comparison works. The spaced and the joined
    // spelling must both arrive at these values.
    EXPECT_EQ(config.options.clock_mhz, 12.5);
    EXPECT_EQ(config.options.program_ms, 7);
    return;
  }
  EXPECT_FALSE(ok);
  // The whole message is compared, so a change to its wording needs a change to the cases too.
  EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimRuleTest,
    ::testing::Values(
        RuleCase{"spaced", {"--clock", "12.5", "--program-ms", "7"}, nullptr},
        RuleCase{"joined", {"--clock=12.5", "--program-ms=7"}, nullptr},
        RuleCase{"repeated", {"--clock", "12.5", "--clock=24"}, "--clock given more than once"},
        RuleCase{"unknown", {"--clock", "12.5", "--fast"}, "unknown option '--fast'"},
        // Not --clock with "foo" glued on, nor --clock taking the next word.
        RuleCase{"glued", {"--clockfoo", "12.5"}, "unknown option '--clockfoo'"},
        RuleCase{"empty joined", {"--clock=", "12.5"}, "--clock needs a value"},
        RuleCase{"empty spaced", {"--clock", ""}, "--clock needs a value"},
        RuleCase{"no value", {"--program-ms", "7", "--clock"}, "--clock needs a value"},
        RuleCase{"option for value", {"--clock", "--verbose"}, "--clock needs a value"}),
    [](const ::testing::TestParamInfo<RuleCase>& i) {
      std::string name = i.param.name;
      // Test names may hold only letters, digits and underscores, so "empty joined" becomes
      // "empty_joined".
      for (char& ch : name) ch = ch == ' ' ? '_' : ch;
      return name;
    });

TEST(SimArgs, OptionsMeantToRepeatMayAndFlagsToo) {
  ServerConfig config;
  std::string print, error;
  ASSERT_TRUE(ParseServerArgs({"kakikomi-sim", "--cpu", "3048F", "--link", "/tmp/x", "--fault",
                               "55=silence", "--fault=end=hangup", "--verbose", "--verbose"},
                              &config, &print, &error))
      << error;
  ASSERT_EQ(config.options.faults.size(), 2u);
  EXPECT_EQ(config.options.faults[0].step, FaultStep::Answer55);
  EXPECT_EQ(config.options.faults[1].step, FaultStep::End);
  EXPECT_TRUE(config.verbose);
}

TEST(SimArgs, HelpAndVersionNeedNothingElse) {
  ServerConfig config;
  std::string print, error;
  // --cpu and --link are required otherwise, but a call that only asks for text is accepted
  // without them.
  ASSERT_TRUE(ParseServerArgs({"kakikomi-sim", "--version"}, &config, &print, &error)) << error;
  EXPECT_EQ(print, std::string("kakikomi-sim ") + KAKIKOMI_VERSION + "\n");
  ASSERT_TRUE(ParseServerArgs({"kakikomi-sim", "-h"}, &config, &print, &error)) << error;
  for (const char* part : {"usage: kakikomi-sim", "--cpu CHIP", "--fault", "--dir FOLDER"}) {
    EXPECT_NE(print.find(part), std::string::npos) << part << " in\n" << print;
  }
}

TEST(SimProgram, ExitStatusesOfTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    // Only stdout is captured. The refused command lines must leave it empty, so nothing there can
    // be taken for a READY line.
    std::string first_line;
  };
  for (const Case& c : {
           Case{{"--version"}, 0, std::string("kakikomi-sim ") + KAKIKOMI_VERSION},
           Case{{"--help"}, 0, "usage: kakikomi-sim [OPTIONS] --cpu CHIP --link PATH"},
           Case{{"--cpu", "3048F", "--link", TempPath("never"), "--bogus"}, 2, ""},
           Case{{"--cpu", "3048F"}, 2, ""},
       }) {
    SimProcess p(c.args);
    EXPECT_EQ(p.first_line(), c.first_line) << c.args[0];
    int code = -1;
    ASSERT_TRUE(p.Exited(5000, &code)) << c.args[0];
    EXPECT_EQ(code, c.status) << c.args[0];
  }
  // TempPath gives the same path as in the refused case above, since the process is the same.
  EXPECT_NE(access(TempPath("never").c_str(), F_OK), 0) << "no link for a refused line";
}

}  // namespace
}  // namespace kakikomi::sim
