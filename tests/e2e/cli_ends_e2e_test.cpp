// How kakikomi-cli write ends when the world around it goes: the reader of
// its stdout, a signal during the file load or the write; against
// kakikomi-sim on a pseudo-terminal, in real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "images/image.h"
#include "tests/e2e/cli_child.h"
#include "tests/support/srecord_text.h"

namespace kakikomi::e2e {
namespace {

namespace fs = std::filesystem;

// A reader that goes away (`| head -1`) ends no write: it runs to its end,
// and its outcome is on stderr and in the exit status.
TEST(CliEnds, AReaderOfStdoutThatGoesAwayEndsNoWrite) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int lines_read;  // stdout's lines read before its reader goes
  } cases[] = {{"json_after_one_line", {"--json"}, 1}, {"text_at_once", {}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder dir;
    const std::string link = (dir.path / "tty").string();
    const std::string flash_out = (dir.path / "flash.bin").string();
    Sim sim({"--cpu", "3069F", "--link", link, "--line-time", "--erase-ms", "50", "--clock", "20",
             "--flash-out", flash_out});
    ASSERT_TRUE(sim.ready()) << sim.first_line();
    std::vector<std::string> cli{KAKIKOMI_CLI, "write",   "--dir", dir.path.string(), "--cpu",
                                 "3069F",      "--clock", "20",    "--port",          link};
    cli.insert(cli.end(), c.options.begin(), c.options.end());
    cli.push_back(kBlink);
    Child child = Spawn(cli);
    ASSERT_GT(child.pid, 0);
    for (int i = 0; i < c.lines_read; ++i) EXPECT_FALSE(ReadLine(child.out, 10000).empty());
    close(child.out);
    child.out = -1;
    const Result r = Finish(child);
    const Result s = sim.Stop(5000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("stdout was closed (its reader ended); the outcome: "
                         "書き込みが成功しました。 (the write has succeeded)"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(FlashHolds(flash_out, kBlink)) << s.out;
  }
}

// ^C while a large file loads: the run ends before it began, with no
// settings file, lock or temporary file left in the folder, even with --save.
TEST(CliEnds, CtrlCDuringTheFileLoadLeavesNothingBehind) {
  Folder dir;
  const std::vector<std::string> before = test::Entries(dir.path.string());
  test::TempDir files("e2e-big");
  // About 90 MB of records over and over the same 512 KB: the load takes
  // a good part of a second.
  std::string text;
  text.reserve(45 * 2000000);
  for (uint32_t i = 0; i < 2000000; ++i) {
    text += test::Rec('2', (i * 16) % 0x80000, test::Bytes(16, static_cast<uint8_t>(i))) + "\n";
  }
  text += test::Rec('8', 0, {}) + "\n";
  const std::string big = files.Write("big.mot", text);
  text.clear();
  Child child =
      Spawn({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3069F", "--clock", "20",
             "--port", (dir.path / "no-such-tty").string(), "--save", "--json", big});
  ASSERT_GT(child.pid, 0);
  // The started event comes before the load.
  EXPECT_EQ(ReadLine(child.out, 10000).rfind(R"({"event":"started")", 0), 0u);
  kill(child.pid, SIGINT);
  const Result r = Finish(child);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("the write ended before it began: interrupted (Ctrl-C); nothing was sent "
                       "or stored"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(
      r.out,
      R"x({"event":"ended","exit_status":130,"signal":"SIGINT","reason":"interrupted (Ctrl-C)"})x"
      "\n");
  EXPECT_EQ(test::Entries(dir.path.string()), before);
}

// A signal while --save waits for the settings lock another process holds
// (the wait lasts up to 10 s) ends the run at once, with nothing stored.
TEST(CliEnds, ASignalDuringTheSettingsLockWaitEndsItAtOnce) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    Folder dir;
    const std::string lock = (dir.path / "Mon0.ini.lock").string();
    const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Child child =
        Spawn({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3069F", "--clock", "20",
               "--port", (dir.path / "no-such-tty").string(), "--save", "--json", kBlink});
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(ReadLine(child.out, 10000).rfind(R"({"event":"started")", 0), 0u);
    usleep(500000);  // the file loaded, the store waits for the lock
    kill(child.pid, sig);
    // Killed, and so failed, if it is still waiting after 3 s.
    const Result r = Finish(child, 3000);
    close(held);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_NE(r.err.find("the write ended before it began"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(R"({"event":"ended","exit_status":)" + std::to_string(128 + sig)),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(dir.path / "Mon0.ini")) << "nothing is stored";
  }
}

// A signal during the write: the ended event names it and its reason.
TEST(CliEnds, ASignalDuringTheWriteIsAnEndedEventWithItsReason) {
  struct Case {
    int sig;
    const char *name, *words;
  } cases[] = {
      {SIGINT, "SIGINT", "interrupted (Ctrl-C)"},
      {SIGTERM, "SIGTERM", "interrupted (SIGTERM)"},
      {SIGHUP, "SIGHUP", "the terminal hung up (SIGHUP)"},
  };
  for (const auto& [sig, name, words] : cases) {
    SCOPED_TRACE(strsignal(sig));
    Folder dir;
    const std::string link = (dir.path / "tty").string();
    // The board never answers the bit-rate matching: the write waits.
    Sim sim({"--cpu", "3052F", "--link", link, "--fault", "match=silence"});
    ASSERT_TRUE(sim.ready()) << sim.first_line();
    Child c = Spawn({KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3052F", "--port",
                     link, "--json", kBlink});
    ASSERT_GT(c.pid, 0);
    usleep(500000);
    kill(c.pid, sig);
    const Result r = Finish(c, 10000);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_EQ(last.rfind(R"({"event":"ended","exit_status":)" + std::to_string(128 + sig), 0), 0u)
        << r.out;
    EXPECT_NE(last.find(std::string(R"("signal":")") + name + "\""), std::string::npos) << last;
    EXPECT_NE(last.find(std::string(R"("reason":")") + words + "\""), std::string::npos) << last;
  }
}

}  // namespace
}  // namespace kakikomi::e2e
