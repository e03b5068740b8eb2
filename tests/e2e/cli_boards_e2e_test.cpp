// kakikomi-cli write on several ports at once, against one kakikomi-sim per
// port and round on pseudo-terminals, in real time.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "images/image.h"
#include "tests/e2e/cli_child.h"

namespace kakikomi::e2e {
namespace {

// Reads fd into *text until it holds what, or timeout_ms passed.
bool ReadUntil(int fd, std::string* text, const std::string& what, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (text->find(what) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return text->find(what) != std::string::npos;
    text->append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// One 3052F simulator per port, started for one round; the flash of each is
// written where its port's name says.
struct Round {
  Round(const Folder& dir, int ports, int number, const std::vector<std::string>& faults = {}) {
    for (int i = 0; i < ports; ++i) {
      links.push_back((dir.path / ("tty" + std::to_string(i))).string());
      flashes.push_back(
          (dir.path / ("flash" + std::to_string(i) + "-" + std::to_string(number))).string());
      std::vector<std::string> args{"--cpu",       "3052F",       "--link",      links.back(),
                                    "--line-time", "--flash-out", flashes.back()};
      if (i < static_cast<int>(faults.size()) && !faults[static_cast<std::size_t>(i)].empty()) {
        args.insert(args.end(), {"--fault", faults[static_cast<std::size_t>(i)]});
      }
      sims.push_back(std::make_unique<Sim>(args));
    }
  }
  bool ready() const {
    return std::all_of(sims.begin(), sims.end(), [](const auto& s) { return s->ready(); });
  }
  // Each ends by itself after its write, or is asked to.
  void Stop(int wait_ms = 3000) {
    for (auto& s : sims) s->Stop(wait_ms);
  }
  std::vector<std::string> links, flashes;
  std::vector<std::unique_ptr<Sim>> sims;
};

std::vector<std::string> Command(const Folder& dir, const Round& round,
                                 std::vector<std::string> extra = {}) {
  std::vector<std::string> cli{KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3052F"};
  for (const std::string& link : round.links) cli.insert(cli.end(), {"-p", link});
  cli.insert(cli.end(), extra.begin(), extra.end());
  cli.push_back(kBlink);
  return cli;
}

TEST(BoardsE2E, EachBoardIsWrittenAndOneFailureStopsNoOther) {
  Folder dir;
  Round round(dir, 3, 1, {"", "Y=wrong", ""});
  ASSERT_TRUE(round.ready());
  const Result r = Finish(Spawn(Command(dir, round)));
  round.Stop();
  EXPECT_EQ(r.status, 80) << r.err;
  EXPECT_TRUE(FlashHolds(round.flashes[0], kBlink));
  EXPECT_TRUE(FlashHolds(round.flashes[2], kBlink));
  // The table: a row per port, by its short name.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\ntty0 +0 +書き込みが成功しました。 +384 ")))
      << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\ntty1 +[1-9][0-9]* +\\S"))) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\ntty2 +0 +書き込みが成功しました。 +384 ")))
      << r.out;
  // Piped, the lines are led by the port.
  EXPECT_TRUE(std::regex_search(r.err, std::regex("kakikomi-cli: tty1 +エラーが発生しました")))
      << r.err;
}

// On a terminal each board has its bar line, led by its port, and the
// lines are redrawn together in place: the cursor goes back over all of
// them, and a line told goes above them.
TEST(BoardsE2E, OnATerminalTheBarsAreRedrawnTogether) {
  Folder dir;
  std::vector<std::unique_ptr<Sim>> sims;
  std::vector<std::string> cli{KAKIKOMI_CLI, "write", "--dir", dir.path.string(), "--cpu", "3052F"};
  for (int i = 0; i < 2; ++i) {
    const std::string link = (dir.path / ("tty" + std::to_string(i))).string();
    sims.push_back(std::make_unique<Sim>(std::vector<std::string>{
        "--cpu", "3052F", "--link", link, "--line-time", "--program-ms", "300"}));
    ASSERT_TRUE(sims.back()->ready());
    cli.insert(cli.end(), {"-p", link});
  }
  cli.push_back(kBlink);
  // stderr on the terminal, stdout on a pipe.
  const Child c = SpawnOnTerminal(cli, 100, 30);
  ASSERT_GT(c.pid, 0);
  const Result r = Finish(c, 30000);
  for (auto& s : sims) s->Stop(3000);
  EXPECT_EQ(r.status, 0) << r.err;
  // Two bar lines, redrawn: back over both of them, more than once.
  std::size_t ups = 0;
  for (std::size_t at = 0; (at = r.err.find("\x1b[2A\r\x1b[J", at)) != std::string::npos; ++at) {
    ++ups;
  }
  EXPECT_GE(ups, 2u) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("tty0  \\[#*-*\\] [0-9]/3 blocks"))) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("tty1  \\[#*-*\\] [0-9]/3 blocks"))) << r.err;
  // The last drawing: both boards written, one line each.
  const std::size_t last = r.err.rfind("\x1b[2A\r\x1b[J");
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(r.err.find("tty0  written\x1b[K\r\ntty1  written\x1b[K\r\n", last), std::string::npos)
      << r.err.substr(last);
  EXPECT_NE(r.out.find("tty1  0 "), std::string::npos) << r.out;
}

// A reader of stdout that has gone ends no board's write; the table is
// told on stderr.
TEST(BoardsE2E, AReaderOfStdoutThatGoesAwayEndsNoBoardsWrite) {
  Folder dir;
  Round round(dir, 2, 1);
  ASSERT_TRUE(round.ready());
  Child c = Spawn(Command(dir, round));
  ASSERT_GT(c.pid, 0);
  close(c.out);
  c.out = -1;
  const Result r = Finish(c);
  round.Stop();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\ntty0 +0 +書き込みが成功しました。 +384 ")))
      << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\ntty1 +0 +書き込みが成功しました。 +384 ")))
      << r.err;
  for (const std::string& f : round.flashes) EXPECT_TRUE(FlashHolds(f, kBlink)) << f;
}

// Ctrl-C stops every board's write, each with its port closed.
TEST(BoardsE2E, CtrlCStopsEveryBoard) {
  Folder dir;
  Round round(dir, 3, 1, {"match=silence", "match=silence", "match=silence"});
  ASSERT_TRUE(round.ready());
  Child c = Spawn(Command(dir, round));
  ASSERT_GT(c.pid, 0);
  usleep(700000);
  kill(c.pid, SIGINT);
  const Result r = Finish(c, 10000);
  EXPECT_EQ(r.status, 130) << r.err;
  for (const char* port : {"tty0", "tty1", "tty2"}) {
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex(std::string("\n") + port + " +130 +interrupted \\(Ctrl-C\\) ")))
        << r.out;
  }
  // Every port was let go: another program opens each at once.
  for (const std::string& link : round.links) {
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << link;
    if (fd >= 0) close(fd);
  }
  round.Stop(0);
}

// --repeat: a round, Enter, the next boards, and Ctrl-C while waiting ends
// with a summary of both rounds.
TEST(BoardsE2E, RepeatWritesTheNextBoardsAfterEnter) {
  Folder dir;
  auto first = std::make_unique<Round>(dir, 2, 1);
  ASSERT_TRUE(first->ready());
  Child c = Spawn(Command(dir, *first, {"--repeat"}));
  ASSERT_GT(c.pid, 0);
  std::string err;
  ASSERT_TRUE(ReadUntil(c.err, &err, "round 1 done", 30000)) << err;
  first->Stop();
  const std::vector<std::string> first_flashes = first->flashes;
  first.reset();
  Round second(dir, 2, 2);
  ASSERT_TRUE(second.ready());
  ASSERT_EQ(write(c.in, "\n", 1), 1);
  ASSERT_TRUE(ReadUntil(c.err, &err, "round 2 done", 30000)) << err;
  kill(c.pid, SIGINT);
  Result r = Finish(c, 10000);
  second.Stop();
  r.err = err + r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("kakikomi-cli: round 1\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kakikomi-cli: round 2\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("2 rounds, 4 of 4 boards written"), std::string::npos) << r.out;
  for (const std::string& f : first_flashes) EXPECT_TRUE(FlashHolds(f, kBlink)) << f;
  for (const std::string& f : second.flashes) EXPECT_TRUE(FlashHolds(f, kBlink)) << f;
}

}  // namespace
}  // namespace kakikomi::e2e
