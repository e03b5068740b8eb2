// kakikomi-cli write against kakikomi-sim --line-time over a pseudo-terminal,
// in real time, from a program folder that has no Mon0.ini yet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "images/image.h"
#include "serial/posix_port.h"
#include "tests/e2e/cli_child.h"
#include "tests/support/srecord_text.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

// Runs the real command-line writer as a child process, in most cases against a simulated board on
// a pseudo-terminal, and judges it by exit status, printed text and the flash or settings file
// left behind. A typical test makes a temporary folder, starts the simulator with its link inside
// that folder, waits until it is ready, runs the writer to its end and then stops the simulator.
// Flash files are read after that stop, when the simulator has been reaped. Tests that must act in
// the middle of a write start the child themselves and then signal it, while the terminal tests
// fork by hand because Spawn puts stderr on a pipe.
extern char** environ;

namespace {

namespace fs = std::filesystem;

using kakikomi::e2e::Child;
using kakikomi::e2e::Finish;
using kakikomi::e2e::Folder;
using kakikomi::e2e::kBlink;
using kakikomi::e2e::ResizeTerminal;
using kakikomi::e2e::Result;
using kakikomi::e2e::Sim;
using kakikomi::e2e::Slurp;
using kakikomi::e2e::Spawn;
using kakikomi::e2e::SpawnOnTerminal;

// Finish closes the child's stdin at once and drains stdout and stderr together, so a child that
// prints a lot cannot block on a full pipe. A program still running after its 60 seconds is killed
// and comes back as 137, which is 128 + SIGKILL, so a hang shows up as a wrong status.
Result RunProgram(const std::vector<std::string>& args) { return Finish(Spawn(args)); }

// Without a newline, find gives npos and substr returns the whole string, so an unfinished single
// line still compares; empty output gives an empty string.
std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// blink.mot without its table at 0x8000: the 3048F sends every byte up to
// the last one that is not 0xFF, and 32 KB at 19200 bit/s take over a minute.
std::string VectorsAndCode(const fs::path& dir) {
  std::ifstream in(kBlink);
  const fs::path out_path = dir / "blink_code.mot";
  std::ofstream out(out_path);
  std::string line;
  while (std::getline(in, line)) {
    // An S1 line is the type, two count digits and then four address digits, so the address starts
    // at index 4: "S1138000..." gives 8000 and is dropped, while "S1137FF0..." is kept. Lines of
    // other types, such as the header and the end record, pass through unchanged.
    if (line.rfind("S1", 0) == 0 && std::stoul(line.substr(4, 4), nullptr, 16) >= 0x8000) continue;
    out << line << "\n";
  }
  // The output stream is destroyed as the function returns, which flushes and closes the file
  // before the caller can hand the path to the writer.
  return out_path.string();
}

// One chip's run through TheImageReachesTheFlash. The two lists of extra arguments go to different
// programs and have to agree where both sides must know a value: the 3069F case gives --clock 20
// to the simulator and to the writer.
struct ChipCase {
  const char* cpu;
  // The exact size in bytes that the simulator's flash file must have; it also limits how far the
  // comparison reads into ImageBuffer.
  uint32_t flash_size;
  // Picks the shortened copy made by VectorsAndCode instead of the full program. The expected
  // image is loaded from the same choice, so both sides of the comparison leave out the table.
  bool code_only;
  std::vector<std::string> sim_extra;
  std::vector<std::string> cli_extra;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ChipCase. Failure messages then show the chip's name instead of a dump of the struct's bytes.
void PrintTo(const ChipCase& c, std::ostream* os) { *os << c.cpu; }

class WriteE2E : public ::testing::TestWithParam<ChipCase> {};

TEST_P(WriteE2E, TheImageReachesTheFlash) {
  const ChipCase& c = GetParam();
  Folder dir;
  // The last check of this test is that no settings file appeared. It means something only if the
  // folder had none to begin with.
  ASSERT_FALSE(fs::exists(dir.path / "Mon0.ini"));
  const std::string link = (dir.path / "tty").string();
  const std::string flash_out = (dir.path / "flash.bin").string();
  std::vector<std::string> sim_args{"--cpu",      c.cpu, "--link",      link,      "--line-time",
                                    "--erase-ms", "50",  "--flash-out", flash_out, "--once"};
  sim_args.insert(sim_args.end(), c.sim_extra.begin(), c.sim_extra.end());
  Sim sim(sim_args);
  ASSERT_TRUE(sim.ready()) << sim.first_line();

  const std::string image = c.code_only ? VectorsAndCode(dir.path) : kBlink;
  // Options come first and the image is appended last, after the chip's own extra options, as the
  // one argument that belongs to no option.
  std::vector<std::string> cli{KAKIKOMI_CLI, "write", "--dir",  dir.path.string(),
                               "--cpu",      c.cpu,   "--port", link};
  cli.insert(cli.end(), c.cli_extra.begin(), c.cli_extra.end());
  cli.push_back(image);
  const Result r = RunProgram(cli);
  // Waits up to five seconds for the simulator to end by itself and sends SIGTERM only after that.
  // The flash file is read further down, so this has to come first.
  const Result s = sim.Stop(5000);

  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(FirstLine(r.out), "書き込みが成功しました。") << r.err;
  EXPECT_NE(r.out.find("the write has succeeded"), std::string::npos);

  // The expectation is what SetRomImage makes of the same file, a full memory image including the
  // bytes no record covers, so those bytes are compared too.
  kakikomi::ImageState expected;
  const kakikomi::LoadResult loaded = kakikomi::SetRomImage(expected, image);
  ASSERT_TRUE(loaded.ok);
  const std::string flash = Slurp(flash_out);
  // This has to be an ASSERT: std::equal below takes its length from flash and does not check the
  // end of ImageBuffer. It also catches a missing file, which Slurp returns as an empty string.
  ASSERT_EQ(flash.size(), c.flash_size) << s.out;
  // The cast matters where char is signed: a 0xFF byte read from the file would be -1 there and
  // would not equal the 255 held in the image.
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), expected.ImageBuffer.begin(),
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));

  // Without --save the write leaves no settings behind.
  EXPECT_FALSE(fs::exists(dir.path / "Mon0.ini")) << Slurp(dir.path / "Mon0.ini");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    AllChips, WriteE2E,
    ::testing::Values(
        ChipCase{.cpu = "3048F", .flash_size = 128 * 1024, .code_only = true, .sim_extra = {}, .cli_extra = {}},
        ChipCase{.cpu = "3052F", .flash_size = 512 * 1024, .code_only = false, .sim_extra = {}, .cli_extra = {}},
        ChipCase{.cpu = "3067F", .flash_size = 128 * 1024, .code_only = false, .sim_extra = {}, .cli_extra = {"--quiet"}},
        ChipCase{.cpu = "3069F", .flash_size = 512 * 1024, .code_only = false, .sim_extra = {"--clock", "20"}, .cli_extra = {"--clock", "20", "--trace"}}),
    [](const auto& info) { return std::string(info.param.cpu); });
// clang-format on

TEST(WriteE2EFailures, OutcomeCodeIsTheExitStatus) {
  Folder dir;
  const std::string link = (dir.path / "tty").string();
  Sim sim({"--cpu", "3052F", "--link", link, "--line-time", "--fault", "Y=wrong"});
  ASSERT_TRUE(sim.ready()) << sim.first_line();
  const Result r = RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3052F",
                               "--port", link, kBlink});
  // A wait of 0 skips the polling loop in Stop and sends SIGTERM at once; nothing from the
  // simulator is checked here.
  sim.Stop(0);
  // Two different numbers tell of one failure: 12 is what the process returns, while 101 ends the
  // Japanese sentence and is repeated in English as the step.
  EXPECT_EQ(r.status, 12) << r.err;
  EXPECT_EQ(FirstLine(r.out), "エラーが発生しました。もう一度最初からお願いします。101");
  EXPECT_NE(r.out.find("(step 101)"), std::string::npos) << r.out;
}

TEST(WriteE2EFailures, TraceNamesTheBootProgramsErrorReply) {
  Folder dir;
  const std::string link = (dir.path / "tty").string();
  // The fault makes the reply to the device step the two bytes 90 and 21. The trace must explain
  // each of them: 90 as a refused device selection, 21 as the device code error.
  Sim sim({"--cpu", "3069F", "--link", link, "--line-time", "--fault", "device=wrong:9021"});
  ASSERT_TRUE(sim.ready()) << sim.first_line();
  const Result r = RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3069F",
                               "--port", link, "--trace", kBlink});
  sim.Stop(0);
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_EQ(FirstLine(r.out), "エラーが発生しました。もう一度最初からお願いします。199");
  // The error byte and its code may come in one read or two.
  EXPECT_NE(r.err.find("<- 90"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[90: device selection refused]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[error code 21 device code error]"), std::string::npos) << r.err;
}

TEST(WriteE2EFailures, PortThatCannotBeOpenedNamesTheDevice) {
  Folder dir;
  // No simulator is needed because the port does not exist. The image is a good one so that the
  // run gets as far as opening the port; a file that cannot be loaded would end it earlier with
  // 65, as UsageAndFlashFile shows.
  const Result r = RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3048F",
                               "--port", "/dev/kakikomi-no-such-tty", kBlink});
  EXPECT_EQ(r.status, 69) << r.err;
  EXPECT_NE(r.err.find("/dev/kakikomi-no-such-tty"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("is the board connected?"), std::string::npos) << r.err;
  // Then the ports that are there, or that there are none.
  EXPECT_TRUE(r.err.find("kakikomi-cli: present: ") != std::string::npos ||
              r.err.find("kakikomi-cli: no serial device is present") != std::string::npos)
      << r.err;
}

TEST(WriteE2EFailures, AMissingWriterProgramSaysWhereItWasLookedFor) {
  Folder dir;
  // Folder has just copied the writer programs in. Removing this one, which a 3052F write needs,
  // makes the missing file the one thing wrong with the run.
  fs::remove(dir.path / "RAMWR52.MOT");
  const std::string link = (dir.path / "tty").string();
  Sim sim({"--cpu", "3052F", "--link", link, "--line-time"});
  ASSERT_TRUE(sim.ready()) << sim.first_line();
  const Result r = RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3052F",
                               "--port", link, kBlink});
  EXPECT_EQ(r.status, 20) << r.err;
  EXPECT_EQ(FirstLine(r.out), "書込みプログラム RAMWR52.MOT を読み込めません。") << r.out;
  EXPECT_NE(r.err.find("looked for " + (dir.path / "RAMWR52.MOT").string()), std::string::npos)
      << r.err;
}

TEST(WriteE2EFailures, APortHeldByAnotherProgramSaysSo) {
  Folder dir;
  const std::string link = (dir.path / "tty").string();
  Sim sim({"--cpu", "3048F", "--link", link});
  ASSERT_TRUE(sim.ready()) << sim.first_line();
  // The port is held by the test process itself, through the project's own port class, so the
  // holder named in the message must be this process. The object lives to the end of the test and
  // so covers the whole run of the writer.
  kakikomi::PosixPort holder;
  std::string reason;
  ASSERT_GT(holder.Open(link, {}, nullptr, &reason), 0) << reason;
  const Result r = RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3048F",
                               "--port", link, kBlink});
  EXPECT_EQ(r.status, 69) << r.err;
  EXPECT_NE(r.err.find("another program holds the port"), std::string::npos) << r.err;
  // The name is that of this test's executable, so renaming the test binary means changing the
  // text here and in APortAnotherProcessHasOpenIsRefused.
  EXPECT_NE(r.err.find("(held by e2e_write_tests (pid " + std::to_string(getpid()) + "))"),
            std::string::npos)
      << r.err;
}

// A record whose checksum is wrong refuses the file; --ignore-checksums
// writes it all the same, told as a warning.
TEST(WriteE2E, AWrongChecksumIsRefusedUnlessTaken) {
  Folder dir;
  const std::string link = (dir.path / "tty").string();
  // With --once the simulator is there for a single write. The refused run must therefore end
  // without using it up, or the second run would find no board.
  Sim sim({"--cpu", "3069F", "--link", link, "--line-time", "--erase-ms", "50", "--clock", "20",
           "--once"});
  ASSERT_TRUE(sim.ready()) << sim.first_line();
  const std::string file = (dir.path / "bad.mot").string();
  // The S1 record's bytes 07, 00, 00, 12, 34, 56 and 78 add up to 0x11B; the low byte is 0x1B and
  // its complement is 0xE4, where the file says 00. The stream is a temporary that closes at the
  // end of the statement, so the file is complete before the writer starts.
  std::ofstream(file) << "S00600006864720F\n"
                         "S10700001234567800\n"  // the right checksum is 0xE4
                         "S9030000FC\n";
  const Result refused = RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu",
                                     "3069F", "--clock", "20", "--port", link, file});
  EXPECT_EQ(refused.status, 65) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("line 2: the record's checksum is 0x00, its bytes call for 0xE4"),
            std::string::npos)
      << refused.err;
  const Result r = RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3069F",
                               "--clock", "20", "--ignore-checksums", "--port", link, file});
  sim.Stop(5000);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The refusal above quotes both checksums; the warning names the line and the address the record
  // loads to, here 0.
  EXPECT_NE(r.err.find("warning: line 2: record at 0x000000 has a wrong checksum"),
            std::string::npos)
      << r.err;
}

// A terminal program that has the port open already, without any lock the
// write would see: the write refuses the port and names the holder, rather
// than sharing the line and ending in "no answer".
TEST(WriteE2EFailures, APortAnotherProcessHasOpenIsRefused) {
  Folder dir;
  const std::string link = (dir.path / "tty").string();
  Sim sim({"--cpu", "3048F", "--link", link});
  ASSERT_TRUE(sim.ready()) << sim.first_line();
  // The child reports through this pipe once it has tried to open the port, so the write starts
  // with the port known to be held and no sleep has to guess how long that takes.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    // A failed open is reported as 0 rather than by silence, so the parent's blocking read returns
    // and the test stops with a clear message.
    const char c = fd >= 0 ? 1 : 0;
    (void)!write(ready[1], &c, 1);
    // Keeps the descriptor open, and with it the hold on the port, until the parent kills this
    // process.
    pause();
    // Leaving with _exit keeps the child out of the destructors it inherited from the parent; the
    // one of Sim would stop the simulator.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 1) << "the holder could not open the port";
  const Result r = RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3048F",
                               "--port", link, kBlink});
  // The holder is killed and reaped before the results are checked, so a failed expectation leaves
  // no process behind that still has the port open.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(r.status, 69) << r.err;
  // The forked child runs no other program, so it carries the test executable's name, and only the
  // pid tells it from its parent.
  EXPECT_NE(r.err.find("held by e2e_write_tests (pid " + std::to_string(holder) + ")"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("another program holds the port"), std::string::npos) << r.err;
}

// Fast mode over the pseudo-terminal: the line raised after the match, as
// the flag or the stored setting asks; a board that refuses the rate, and
// one that never confirms it.
TEST(WriteE2EFast, TheImageReachesTheFlashAtTheRaisedRate) {
  struct Case {
    const char* name;
    std::vector<std::string> sim_extra;
    std::vector<std::string> cli_extra;
    const char* ini;  // Mon0.ini before the write; nullptr: none
    int status;
    const char* sim_rate;  // the rate the board ended at
    const char* err_part;  // on the write's stderr; nullptr: nothing of fast mode
  } cases[] = {
      {"flag", {}, {"--fast"}, nullptr, 0, "ended at 76800 bit/s", nullptr},
      {"stored_setting_refused",
       {"--max-rate", "19200"},
       {},
       "[Write]\nFast= 1\n",
       0,
       "ended at 19200 bit/s",
       "the H8 refused 76800 bit/s (error 0x24); going on at 19200 bit/s"},
      {"asked_rate", {}, {"--rate", "38400"}, nullptr, 0, "ended at 38400 bit/s", nullptr},
      {"not_confirmed",
       {"--fault", "confirm=silence"},
       {"--fast"},
       nullptr,
       10,
       "ended at 76800 bit/s",
       "write once more with --no-fast"},
      {"stored_setting_overridden",
       {},
       {"--no-fast"},
       "[Write]\nFast= 1\n",
       0,
       "ended at 19200 bit/s",
       nullptr},
  };
  for (const Case& c : cases) {
    Folder dir;
    if (c.ini) {
      std::ofstream(dir.path / "Mon0.ini") << c.ini;
    }
    const std::string link = (dir.path / "tty").string();
    const std::string flash_out = (dir.path / "flash.bin").string();
    std::vector<std::string> sim_args{"--cpu",       "3069F",      "--link", link,
                                      "--line-time", "--erase-ms", "50",     "--flash-out",
                                      flash_out,     "--once"};
    sim_args.insert(sim_args.end(), c.sim_extra.begin(), c.sim_extra.end());
    Sim sim(sim_args);
    ASSERT_TRUE(sim.ready()) << sim.first_line();
    const std::string image = kBlink;
    std::vector<std::string> cli{KAKIKOMI_CLI, "write",   "--dir", dir.path.string(), "--cpu",
                                 "3069F",      "--clock", "20",    "--port",          link};
    cli.insert(cli.end(), c.cli_extra.begin(), c.cli_extra.end());
    cli.push_back(image);
    const Result r = RunProgram(cli);
    const Result s = sim.Stop(c.status == 0 ? 5000 : 0);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
    if (c.status == 0) {
      EXPECT_NE(s.out.find(c.sim_rate), std::string::npos) << c.name << "\n" << s.out;
      kakikomi::ImageState expected;
      ASSERT_TRUE(kakikomi::SetRomImage(expected, image).ok);
      const std::string flash = Slurp(flash_out);
      ASSERT_EQ(flash.size(), 512u * 1024) << c.name << "\n" << s.out;
      EXPECT_TRUE(std::equal(flash.begin(), flash.end(), expected.ImageBuffer.begin(),
                             [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
          << c.name;
    } else {
      EXPECT_EQ(FirstLine(r.out), "H8から応答がありません。196") << c.name;
    }
    if (c.err_part) {
      EXPECT_NE(r.err.find(c.err_part), std::string::npos) << c.name << "\n" << r.err;
    } else {
      EXPECT_EQ(r.err.find("refused"), std::string::npos) << c.name << "\n" << r.err;
      EXPECT_EQ(r.err.find("--no-fast"), std::string::npos) << c.name << "\n" << r.err;
    }
  }
}

TEST(WriteE2EFast, UsageOfTheFastOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* err_part;
  } cases[] = {
      {{"--cpu", "3069F", "--clock", "20", "--rate", "115200"},
       "--rate 115200: the H8/3069F at 20 MHz (given with --clock) makes it 8.5 % off, more than "
       "2 %; is the clock the board's? give it with --clock"},
      {{"--cpu", "3069F", "--rate", "57600"},  // no clock given nor stored: 25 MHz
       "--rate 57600: the H8/3069F at 25 MHz (none given nor stored) makes it 3.1 % off"},
      // The bit-rate selection carries hundreds of bit/s; a rate far below
      // what the clock's register reaches cannot be set at all.
      {{"--cpu", "3069F", "--clock", "20", "--rate", "9999"},
       "--rate 9999: the H8/3069F's bit-rate selection carries hundreds of bit/s: name a "
       "multiple of 100"},
      {{"--cpu", "3069F", "--clock", "25", "--rate", "100"},
       "--rate 100: the H8/3069F at 25 MHz (given with --clock) cannot be set to it; is the clock "
       "the board's? give it with --clock"},
      {{"--cpu", "3069F", "--max-rate", "fast"},
       "--max-rate needs a bit rate such as 115200, not 'fast'"},
      {{"--cpu", "3069F", "--rate", "fast"}, "--rate needs a bit rate such as 57600, not 'fast'"},
      {{"--cpu", "3069F", "--rate", "38400", "--no-fast"},
       "--rate is for fast mode, not --no-fast"},
      {{"--cpu", "3069F", "--fast", "--no-fast"}, "--fast and --no-fast exclude each other"},
      // A rate that is no number is refused for every chip.
      {{"--cpu", "3052F", "--rate", "fast"}, "--rate needs a bit rate such as 57600, not 'fast'"},
  };
  for (const Case& c : cases) {
    Folder dir;
    std::vector<std::string> cli{KAKIKOMI_CLI, "write", "--dir", dir.path.string()};
    cli.insert(cli.end(), c.args.begin(), c.args.end());
    const Result r = RunProgram(cli);
    EXPECT_EQ(r.status, 64) << c.err_part;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
}

TEST(WriteE2EFailures, UsageAndFlashFile) {
  Folder dir;
  EXPECT_EQ(
      RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3049F"}).status, 64);
  EXPECT_EQ(RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--bogus"}).status, 64);
  const Result clock = RunProgram(
      {KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3069F", "--clock", "9.99"});
  EXPECT_EQ(clock.status, 64);
  EXPECT_NE(clock.err.find("ｸﾛｯｸは10～25MHzにしてください。"), std::string::npos) << clock.err;

  // A flash file that cannot be loaded: 65, with the file and why, told
  // before the port is opened.
  const std::string link = (dir.path / "tty").string();
  Sim sim({"--cpu", "3069F", "--link", link, "--line-time", "--erase-ms", "50"});
  ASSERT_TRUE(sim.ready());
  const std::string missing = (dir.path / "missing.mot").string();
  const Result r = RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3069F",
                               "--port", link, "--save", missing});
  sim.Stop(0);
  EXPECT_EQ(r.status, 65) << r.err;
  // The file and the system's reason lead; the loader's words are the window's.
  EXPECT_EQ(r.err.rfind("kakikomi-cli: " + missing + ": No such file or directory\n", 0), 0u)
      << r.err;
  EXPECT_EQ(r.err.find("SetRomImage"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ブート・モード"), std::string::npos) << r.err;
  // --save stores a file only once it has loaded: nothing is stored here.
  EXPECT_FALSE(fs::exists(dir.path / "Mon0.ini")) << Slurp(dir.path / "Mon0.ini");
}

// The settings a user made in the window stay as they are after a write from
// the command line, unless it is asked to store like the window.
TEST(WriteE2ESettings, OnlySaveChangesMon0Ini) {
  const std::string image = kBlink;
  for (const bool save : {false, true}) {
    Folder dir;
    const std::string link = (dir.path / "tty").string();
    // The window's settings: another file, the clock at 25 MHz, COM1 on the
    // simulator's link, 9600 bit/s.
    const std::string before =
        "[File]\nFLASHFileName=/elsewhere/old.mot\n[CPU]\nCPUName= 3\n"
        "Clk69= 2500\n[COM]\nCOM1=" +
        link + "\nBAUDRATE= 5\n";
    // Written in binary, and read back in binary by Slurp, so the comparison without --save is
    // byte for byte.
    std::ofstream(dir.path / "Mon0.ini", std::ios::binary) << before;
    Sim sim({"--cpu", "3069F", "--link", link, "--line-time", "--erase-ms", "50", "--clock", "20",
             "--once"});
    ASSERT_TRUE(sim.ready()) << sim.first_line();
    // Neither --cpu nor --port is given: the chip and the link to the simulator come from the
    // stored settings, so a success also shows that they were read. The clock is the exception, 20
    // on the command line against the stored 25 MHz.
    std::vector<std::string> cli{KAKIKOMI_CLI, "write", "--dir", dir.path.string(),
                                 "--clock",    "20",    image};
    // The option comes after the image here, so this case also relies on options being accepted
    // behind the file name.
    if (save) cli.push_back("--save");
    const Result r = RunProgram(cli);
    sim.Stop(5000);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string after = Slurp(dir.path / "Mon0.ini");
    if (!save) {
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_NE(after.find("FLASHFileName=" + image), std::string::npos) << after;
    // The setting counts in hundredths of a megahertz: 20 MHz is stored as 2000, in place of the
    // 2500 the file began with.
    EXPECT_NE(after.find("Clk69= 2000"), std::string::npos) << after;
    EXPECT_NE(after.find("COM1=" + link), std::string::npos) << after;
    // The handle of the port the write opened, reported by the link.
    EXPECT_NE(after.find("hCommDev="), std::string::npos) << after;
  }
  // A folder without settings gets none.
  Folder fresh;
  const std::string link = (fresh.path / "tty").string();
  Sim sim({"--cpu", "3069F", "--link", link, "--line-time", "--erase-ms", "50"});
  ASSERT_TRUE(sim.ready());
  // The port named here does not exist although a simulator is running, so the run fails with 69.
  // A run that fails must not create a settings file either.
  const Result r = RunProgram({KAKIKOMI_CLI, "write", "--dir", fresh.path.string(), "--cpu",
                               "3069F", "--clock", "20", "--port", "/dev/kakikomi-none", image});
  EXPECT_EQ(r.status, 69) << r.err;
  EXPECT_FALSE(fs::exists(fresh.path / "Mon0.ini"));
}

// -p is --port; COM1..COM3 name the device the port settings give them.
TEST(WriteE2EPorts, PortNamedByItsCOMnOrShortOption) {
  const std::string image = kBlink;
  struct Case {
    const char* option;
    const char* value;  // nullptr: the simulator's link
  } cases[] = {{"-p", nullptr}, {"--port", "COM2"}, {"-p", "com2"}};
  // The cases cover the short option with a path, the long option with a COM name, and the short
  // option with the name in lower case.
  for (const Case& c : cases) {
    Folder dir;
    const std::string link = (dir.path / "tty").string();
    // COM1 names a device that is not there, so only the option can reach
    // the board.
    std::ofstream(dir.path / "Mon0.ini") << "[COM]\nCOM1=/dev/kakikomi-none\nCOM2=" << link << "\n";
    Sim sim({"--cpu", "3069F", "--link", link, "--line-time", "--erase-ms", "50", "--clock", "20",
             "--once"});
    ASSERT_TRUE(sim.ready());
    const Result r =
        RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3069F", "--clock",
                    "20", c.option, c.value ? c.value : link, image});
    sim.Stop(5000);
    EXPECT_EQ(r.status, 0) << c.option << " " << (c.value ? c.value : "link") << "\n" << r.err;
  }
}

// A terminal program that takes no lock has the port open already: the
// write refuses the port and names it, instead of sharing the line and
// leaving the user at "no answer".
TEST(WriteE2EPorts, AHolderThatTakesNoLockIsNamed) {
  Folder dir;
  const std::string link = (dir.path / "tty").string();
  Sim sim({"--cpu", "3069F", "--link", link, "--line-time"});
  ASSERT_TRUE(sim.ready());
  Child cat = Spawn({"/bin/cat", link});
  ASSERT_GT(cat.pid, 0);
  // cat gives no sign that it has opened the link, so the test allows it a fifth of a second.
  // APortAnotherProcessHasOpenIsRefused can wait for an answer instead because it writes its own
  // holder.
  usleep(200000);
  const Result r = RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3069F",
                               "--clock", "20", "--port", link, kBlink});
  // cat reads the link and not its stdin, so the closing of stdin in Finish would not end it.
  // Without this signal Finish would run to its two-second limit and kill it.
  kill(cat.pid, SIGTERM);
  Finish(cat, 2000);
  sim.Stop(0);
  EXPECT_EQ(r.status, 69) << r.out << r.err;
  EXPECT_NE(r.err.find("held by cat (pid " + std::to_string(cat.pid) + ")"), std::string::npos)
      << r.err;
}

// Ctrl-C and SIGTERM mid-write end with 128 + the signal and say what the
// board needs now.
TEST(WriteE2ESignals, AnInterruptedWriteSaysToResetAndWriteAgain) {
  // The expected statuses are 130 for SIGINT (128 + 2) and 143 for SIGTERM (128 + 15).
  for (const int sig : {SIGINT, SIGTERM}) {
    Folder dir;
    const std::string link = (dir.path / "tty").string();
    // A long erase keeps the write waiting.
    Sim sim({"--cpu", "3069F", "--link", link, "--line-time", "--erase-ms", "20000"});
    ASSERT_TRUE(sim.ready());
    Child cli = Spawn({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3069F",
                       "--clock", "20", "--port", link, kBlink});
    // Gives the write time to get into the erase, which the simulator stretches to 20 seconds, so
    // that the signal arrives in the middle of it.
    usleep(2500000);
    kill(cli.pid, sig);
    const auto start = std::chrono::steady_clock::now();
    const Result r = Finish(cli, 10000);
    sim.Stop(0);
    // Five seconds is well under the rest of the erase and under the ten-second limit of Finish,
    // so passing means that the signal ended the write and neither of those did.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_NE(r.err.find(sig == SIGINT ? "interrupted (Ctrl-C)" : "interrupted (SIGTERM)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("reset the board into boot mode and write again"), std::string::npos)
        << r.err;
  }
}

// What each failure's hint points at, as the board's fault shows it.
TEST(WriteE2EHints, EachFailureSaysWhatToCheck) {
  // The 55 faults replace the board's first answer, and the hint turns the byte received into a
  // guess at the chip: E6 points to the 3069F, AA is shared by three chips, and 42 fits none.
  struct Case {
    const char* cpu;
    std::vector<std::string> sim;
    const char* hint;
  } cases[] = {
      {"3052F", {"--fault", "match=silence"}, "set its boot-mode switch"},
      {"3052F",
       {"--fault", "55=wrong:E6"},
       "the board answers as the H8/3069F does? the CPU menu (--cpu) says H8/3052F"},
      {"3069F",
       {"--fault", "55=wrong:AA"},
       "answers as the H8/3048F or H8/3052F or H8/3067F does? the CPU menu (--cpu) says H8/3069F"},
      {"3052F", {"--fault", "55=wrong:42"}, "fits no chip"},
      // The line hangs up mid-write, as a USB adapter pulled out does.
      {"3052F",
       {"--fault", "data:2=hangup"},
       "the serial device went away mid-write: connect it again"},
  };
  for (const Case& c : cases) {
    Folder dir;
    const std::string link = (dir.path / "tty").string();
    std::vector<std::string> sim_args{"--cpu", c.cpu, "--link", link, "--line-time"};
    sim_args.insert(sim_args.end(), c.sim.begin(), c.sim.end());
    Sim sim(sim_args);
    ASSERT_TRUE(sim.ready()) << sim.first_line();
    std::vector<std::string> cli{KAKIKOMI_CLI, "write", "--dir",  dir.path.string(),
                                 "--cpu",      c.cpu,   "--port", link};
    if (std::string(c.cpu) == "3069F") cli.insert(cli.end(), {"--clock", "20"});
    cli.push_back(kBlink);
    const Result r = RunProgram(cli);
    sim.Stop(0);
    // The statuses differ from case to case, so it is enough that the run failed; the hint is what
    // is tested, and it is looked for on stdout.
    EXPECT_NE(r.status, 0) << c.hint;
    EXPECT_NE(r.out.find(c.hint), std::string::npos) << c.hint << "\n" << r.out << r.err;
  }
}

// Ctrl-C while the bar is drawn on a terminal: the words of the end start a
// line of their own, not the bar's.
TEST(WriteE2ETerminal, TheEndAfterCtrlCStartsItsOwnLine) {
  Folder dir;
  const std::string link = (dir.path / "tty").string();
  Sim sim({"--cpu", "3052F", "--link", link, "--line-time", "--program-ms", "700"});
  ASSERT_TRUE(sim.ready());
  const Child c = SpawnOnTerminal(
      {KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3052F", "--port", link, kBlink},
      60);
  ASSERT_GT(c.pid, 0);
  bool interrupted = false;
  // Ctrl-C once the bar is drawn.
  const Result r = Finish(c, 30000, [&](const std::string& seen) {
    if (!interrupted && seen.find('[') != std::string::npos) {
      kill(c.pid, SIGINT);
      interrupted = true;
    }
  });
  sim.Stop(0);
  const std::string& seen = r.err;
  ASSERT_TRUE(interrupted) << seen;
  EXPECT_EQ(r.status, 130) << seen;
  const std::size_t words = seen.find("kakikomi-cli: the write ended: interrupted (Ctrl-C)");
  ASSERT_NE(words, std::string::npos) << seen;
  ASSERT_GT(words, 0u);
  EXPECT_EQ(seen[words - 1], '\n') << seen;
}

// On a terminal the bar fits the terminal's width, and a narrower terminal
// (SIGWINCH) gets a narrower bar at once.
TEST(WriteE2ETerminal, TheBarFitsTheWidthAndFollowsAResize) {
  Folder dir;
  const std::string link = (dir.path / "tty").string();
  Sim sim({"--cpu", "3052F", "--link", link, "--line-time", "--program-ms", "700"});
  ASSERT_TRUE(sim.ready());
  const Child c = SpawnOnTerminal(
      {KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3052F", "--port", link, kBlink},
      50);
  ASSERT_GT(c.pid, 0);
  bool resized = false;
  std::size_t resized_at = 0;  // what the terminal showed before the resize
  const Result r = Finish(c, 30000, [&](const std::string& seen) {
    if (!resized && seen.find('[') != std::string::npos) {
      ResizeTerminal(c, 30);
      kill(c.pid, SIGWINCH);
      resized = true;
      resized_at = seen.size();
    }
  });
  sim.Stop(0);
  const std::string before = r.err.substr(0, resized_at), after = r.err.substr(resized_at);
  ASSERT_EQ(r.status, 0) << before << after;
  ASSERT_TRUE(resized) << before;
  // Each piece between carriage returns and line ends is one drawing.
  auto bars = [](std::string text) {
    std::vector<std::string> out;
    for (size_t at; (at = text.find("\x1b[K")) != std::string::npos;) text.erase(at, 3);
    std::string piece;
    for (const char c : text + "\n") {
      if (c != '\r' && c != '\n') {
        piece += c;
        continue;
      }
      if (piece.rfind("[", 0) == 0) out.push_back(piece);
      piece.clear();
    }
    return out;
  };
  const std::vector<std::string> wide = bars(before), narrow = bars(after);
  ASSERT_FALSE(wide.empty()) << before;
  ASSERT_FALSE(narrow.empty()) << after;
  for (const std::string& b : wide) EXPECT_EQ(b.size(), 49u) << b;
  for (const std::string& b : narrow) EXPECT_EQ(b.size(), 29u) << b;
  // The bar's line ends before the outcome's words come.
  EXPECT_NE(after.find("left\x1b[K\r\n"), std::string::npos) << after;
}

// ---------------------------------------------------------------------------
// A board that vanishes: the simulator closes its end of the line at one
// step of the dialogue, as an adapter pulled out or a board switched off
// does. The write must end on its own with the chip's outcome, say that the
// device went away and why, and never hang in a wait.

struct VanishCase {
  const char* cpu;
  // Names the step at which the simulator hangs up, as in "data=hangup". It also becomes part of
  // the test's name, so it may hold only letters, digits and underscores.
  const char* step;
};

void PrintTo(const VanishCase& c, std::ostream* os) { *os << c.cpu << " at " << c.step; }

class VanishTest : public ::testing::TestWithParam<VanishCase> {};

TEST_P(VanishTest, TheWriteEndsAndSaysTheDeviceWentAway) {
  const VanishCase& c = GetParam();
  Folder dir;
  const std::string link = (dir.path / "tty").string();
  std::vector<std::string> sim_args{
      "--cpu",      c.cpu, "--link",  link,
      "--erase-ms", "50",  "--fault", std::string(c.step) + "=hangup"};
  std::vector<std::string> cli{KAKIKOMI_CLI, "write", "--dir",  dir.path.string(),
                               "--cpu",      c.cpu,   "--port", link};
  // Both sides need the same clock for this chip, so the option is added to the two argument lists
  // together.
  if (std::string(c.cpu) == "3069F") {
    sim_args.insert(sim_args.end(), {"--clock", "20"});
    cli.insert(cli.end(), {"--clock", "20"});
  }
  Sim sim(sim_args);
  ASSERT_TRUE(sim.ready()) << sim.first_line();
  const std::string image = (dir.path / "small.mot").string();
  // A single 16-byte record keeps these many runs short and still takes a write through its data
  // step. Its checksum: 0x13 + 0x01 + 0x00 + 0x78, the sum of the data, is 0x8C, and the
  // complement is 0x73.
  std::ofstream(image) << "S00600006864720F\n"
                          "S1130100000102030405060708090A0B0C0D0E0F73\n"
                          "S9030000FC\n";
  cli.push_back(image);
  // A write that has not ended by then hangs: it is killed and fails here.
  const Result r = Finish(Spawn(cli), 20000);
  sim.Stop(1000);
  // Finish reports a child it had to kill as 137, and a death by any other signal is above 128
  // too, so a smaller status means that the writer returned by itself.
  EXPECT_LT(r.status, 128) << "the write did not end on its own\n" << r.err;
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.err.find("kakikomi-cli: the serial device went away: "), std::string::npos) << r.err;
  // The chip's own outcome is told as before.
  EXPECT_FALSE(FirstLine(r.out).empty()) << r.err;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    EveryStep, VanishTest,
    ::testing::Values(
        VanishCase{"3048F", "55"}, VanishCase{"3048F", "echo"}, VanishCase{"3048F", "ready"},
        VanishCase{"3048F", "clock"}, VanishCase{"3048F", "writestart"}, VanishCase{"3048F", "blockreq"},
        VanishCase{"3048F", "endreq"}, VanishCase{"3048F", "end"},
        VanishCase{"3052F", "55"}, VanishCase{"3052F", "echo"}, VanishCase{"3052F", "ready"},
        VanishCase{"3052F", "clock"}, VanishCase{"3052F", "blockprompt"}, VanishCase{"3052F", "Y"},
        VanishCase{"3052F", "blocknum"}, VanishCase{"3052F", "data"},
        VanishCase{"3067F", "55"}, VanishCase{"3067F", "echo"}, VanishCase{"3067F", "ready"},
        VanishCase{"3067F", "clock"}, VanishCase{"3067F", "blockprompt"}, VanishCase{"3067F", "Y"},
        VanishCase{"3067F", "blocknum"}, VanishCase{"3067F", "blocknumlo"}, VanishCase{"3067F", "data"},
        VanishCase{"3069F", "55"}, VanishCase{"3069F", "inquiry"}, VanishCase{"3069F", "device"},
        VanishCase{"3069F", "clockmode"}, VanishCase{"3069F", "bitrate"}, VanishCase{"3069F", "confirm"},
        VanishCase{"3069F", "progstate"}, VanishCase{"3069F", "progsel"}, VanishCase{"3069F", "prog"},
        VanishCase{"3069F", "progend"}),
    [](const auto& info) {
      // GoogleTest wants names that are unique and made of letters, digits and underscores; this
      // gives, for example, H8_3048F_at_echo.
      return std::string("H8_") + info.param.cpu + "_at_" + info.param.step;
    });
// clang-format on

// A terminal that closes (SIGHUP) ends a write as Ctrl-C and SIGTERM do: with
// the port closed and a message, not killed by the signal.
TEST(WriteE2EFailures, SignalsEndTheWriteWithAMessage) {
  const std::pair<int, const char*> cases[] = {
      {SIGINT, "kakikomi-cli: the write ended: interrupted (Ctrl-C): "},
      {SIGTERM, "kakikomi-cli: the write ended: interrupted (SIGTERM): "},
      {SIGHUP, "kakikomi-cli: the write ended: the terminal hung up (SIGHUP): "},
  };
  for (const auto& [sig, words] : cases) {
    SCOPED_TRACE(strsignal(sig));
    Folder dir;
    const std::string link = (dir.path / "tty").string();
    // The board never answers the bit-rate matching: the write waits.
    Sim sim({"--cpu", "3052F", "--link", link, "--fault", "match=silence"});
    ASSERT_TRUE(sim.ready()) << sim.first_line();
    Child c = Spawn({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3052F", "--port",
                     link, kBlink});
    ASSERT_GT(c.pid, 0);
    // Half a second for the writer to start, take over the signals and reach the wait for the
    // board. A signal that came too early would find a write that has not begun, and other words.
    usleep(500000);
    kill(c.pid, sig);
    const Result r = Finish(c, 10000);
    sim.Stop(0);
    // 128 + the signal, as shells report a program the signal ended.
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    // Finish gives 128 + the signal for a process the signal killed outright as well, so the
    // status alone proves little. The message is what shows that the writer handled the signal and
    // ended in order.
    EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
  }
}

// The check after a 3069F write, against the simulated board's answers.
TEST(WriteE2EVerify, TheFlashIsCheckedAfterTheWrite) {
  const std::string image = kBlink;
  kakikomi::ImageState expected;
  ASSERT_TRUE(kakikomi::SetRomImage(expected, image).ok);
  // Looks for the first 128-byte block that holds anything but 0xFF, the first one a comparison of
  // written blocks can find wrong. The loop has no end check, so the image must not be blank.
  uint32_t first_block = 0;
  while (std::all_of(expected.ImageBuffer.begin() + first_block,
                     expected.ImageBuffer.begin() + first_block + 128,
                     [](uint8_t b) { return b == 0xFF; })) {
    first_block += 128;
  }
  // The read faults flip byte 5 of what is read back, so the first difference must be reported
  // five bytes into the first written block, together with the byte the image has there.
  char first_differs[80];
  std::snprintf(first_differs, sizeof first_differs, "first differs at 0x%06X: 0x%02X written",
                first_block + 5, expected.ImageBuffer[first_block + 5]);
  struct Case {
    const char* name;
    std::vector<std::string> sim_extra, cli_extra;
    int status;
    std::vector<std::string> err_parts;
  };
  // A checksum that differs cannot say where, so sum_differs also spoils the data read back and
  // expects an address. A board that refuses the sum or stays silent leaves the flash unverified,
  // which is a message and not a failure: those cases keep status 0.
  const Case cases[] = {
      {"sum_by_default", {}, {}, 0, {"照合しました（チェックサム ", "verified: the H8's sum"}},
      {"read_fast",
       {},
       {"--verify", "read", "--fast"},
       0,
       {"照合しました（読み出し ", "verifying: 0 of", "every written block read back"}},
      {"none", {}, {"--verify", "none"}, 0, {}},
      {"sum_differs",
       {"--fault", "sum=flip:3", "--fault", "read=flip:5"},
       {},
       21,
       {"the image's", first_differs}},
      {"read_byte_differs", {"--fault", "read=flip:5"}, {"--verify", "read"}, 21, {first_differs}},
      {"older_board",
       {"--fault", "sum=wrong:807F"},
       {},
       0,
       {"照合できませんでした", "could not be verified", "0x7F"}},
      {"silent_board", {"--fault", "sum=silence"}, {}, 0, {"could not be verified: no answer"}},
  };
  for (const Case& c : cases) {
    Folder dir;
    const std::string link = (dir.path / "tty").string();
    std::vector<std::string> sim_args{"--cpu",      "3069F", "--link",  link, "--line-time",
                                      "--erase-ms", "50",    "--clock", "20", "--once"};
    sim_args.insert(sim_args.end(), c.sim_extra.begin(), c.sim_extra.end());
    Sim sim(sim_args);
    ASSERT_TRUE(sim.ready()) << sim.first_line();
    std::vector<std::string> cli{KAKIKOMI_CLI, "write",   "--dir", dir.path.string(), "--cpu",
                                 "3069F",      "--clock", "20",    "--port",          link};
    cli.insert(cli.end(), c.cli_extra.begin(), c.cli_extra.end());
    cli.push_back(image);
    const Result r = RunProgram(cli);
    const Result s = sim.Stop(5000);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(FirstLine(r.out),
              c.status == 0 ? "書き込みが成功しました。" : "書き込んだ内容が一致しません。")
        << c.name;
    // Each part is looked for on its own, so neither the order nor the text between them is fixed.
    for (const std::string& part : c.err_parts) {
      EXPECT_NE(r.err.find(part), std::string::npos) << c.name << ": " << part << "\n" << r.err;
    }
    if (c.err_parts.empty()) {
      // With --verify none there must be no word about a check, not even that it was skipped.
      EXPECT_EQ(r.err.find("照合"), std::string::npos) << c.name << "\n" << r.err;
    }
    // Holds for the cases with faults too: whatever the board answered, the simulator must have
    // found nothing wrong in what the writer sent.
    EXPECT_NE(s.out.find("0 deviations"), std::string::npos) << c.name << "\n" << s.out;
  }
}

// At 19200 bit/s a piece of 4 KB takes longer on the line than either side
// waits; the board must still be there for the next one.
TEST(WriteE2EVerify, AReadBackOfLongPiecesAtTheMatchedRate) {
  Folder dir;
  const fs::path image = dir.path / "five_k.mot";
  // 5 KB makes one full piece of 4 KB and a second of 1 KB, so there is a next request for the
  // board to answer. With a start and a stop bit, 4096 bytes at 19200 bit/s take about 2.1
  // seconds.
  std::ofstream(image) << kakikomi::test::SRecordFile(
      {{0, kakikomi::test::Bytes(5 * 1024, 0x01, 0x07)}});
  const std::string link = (dir.path / "tty").string();
  Sim sim({"--cpu", "3069F", "--link", link, "--line-time", "--erase-ms", "50", "--clock", "20",
           "--once"});
  ASSERT_TRUE(sim.ready()) << sim.first_line();
  const Result r =
      RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3069F", "--clock",
                  "20", "--port", link, "--verify", "read", image.string()});
  sim.Stop(5000);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("照合しました（読み出し 5120 バイト）"), std::string::npos) << r.err;
}

TEST(WriteE2EVerify, UsageOfTheVerifyOption) {
  Folder dir;
  const Result bad =
      RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--verify", "crc"});
  EXPECT_EQ(bad.status, 64);
  EXPECT_NE(bad.err.find("--verify: crc not in {sum,read,none}"), std::string::npos) << bad.err;
}

// A board written, then erased by kakikomi-cli erase over the pty: the
// flash the simulator leaves is all 0xFF, and the events tell the erase.
TEST(EraseE2E, AWrittenBoardIsLeftErased) {
  Folder dir;
  const std::string link = (dir.path / "tty").string();
  const std::string flash_out = (dir.path / "flash.bin").string();
  // Started without --once because the same board has to serve two dialogues, the write and then
  // the erase.
  Sim sim({"--cpu", "3067F", "--link", link, "--line-time", "--flash-out", flash_out});
  ASSERT_TRUE(sim.ready()) << sim.first_line();
  const std::string program = dir.temp.Write(
      "prog.mot", kakikomi::test::SRecordFile(
                      std::map<uint32_t, std::vector<uint8_t>>{{0x100, {1, 2, 3, 4}}}, '1'));
  const Result w = RunProgram({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3067F",
                               "--port", link, "--quiet", program});
  // Stops here if the write failed: an erase of a board that was blank all along would leave the
  // same flash and prove nothing.
  ASSERT_EQ(w.status, 0) << w.out << w.err;
  const Result r = RunProgram({KAKIKOMI_CLI, "erase", "--dir", dir.path.string(), "--cpu", "3067F",
                               "--port", link, "--json"});
  const Result s = sim.Stop(0);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("{\"event\":\"started\"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"erase\":true"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"meaning\":\"erased\""), std::string::npos) << r.out;
  // The comma belongs to the search text, so that a longer number beginning with 26 does not
  // match.
  EXPECT_NE(r.out.find("\"code\":26,"), std::string::npos) << r.out;
  const std::string flash = Slurp(flash_out);
  // Has to come before the check for 0xFF, because all_of is true for an empty range and a missing
  // flash file would otherwise pass as erased.
  ASSERT_EQ(flash.size(), 128u * 1024) << s.out;
  EXPECT_TRUE(std::all_of(flash.begin(), flash.end(),
                          [](char b) { return static_cast<uint8_t>(b) == 0xFF; }));
  EXPECT_FALSE(fs::exists(dir.path / "Mon0.ini"));
}

}  // namespace
