// write --json: one object a line on stdout for each event of a write, and
// nothing else there; run in process against the simulated board.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "cli/json_lines.h"
#include "tests/cli_write/in_process_write.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

struct JsonRun {
  int status = -1;
  std::vector<std::string> lines;
};

JsonRun WriteJson(Chip chip, std::vector<sim::Fault> faults = {}) {
  const test_support::CliRun run =
      test_support::WriteInProcess(chip, kBlink, {"--json", "--quiet"}, std::move(faults));
  JsonRun r;
  r.status = run.status;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) r.lines.push_back(line);
  return r;
}

std::string EventOf(const std::string& line) {
  std::smatch m;
  static const std::regex kEvent(R"re(^\{"event":"([a-z_]+)"(,"[a-z_]+":.*)?\}$)re");
  return std::regex_match(line, m, kEvent) ? m[1].str()
                                           : std::string("(not an event: ") + line + ")";
}

long Field(const std::string& line, const std::string& key) {
  std::smatch m;
  const std::regex field("\"" + key + "\":(-?[0-9]+)");
  return std::regex_search(line, m, field) ? std::stol(m[1].str()) : -1;
}

class JsonWrite : public ::testing::TestWithParam<Chip> {};

TEST_P(JsonWrite, EveryEventIsALineAndTheBlocksAddUpToTheOutcome) {
  const ChipRow& chip = RowOf(GetParam());
  const JsonRun r = WriteJson(GetParam());
  EXPECT_EQ(r.status, 0);
  ASSERT_GE(r.lines.size(), 3u);
  EXPECT_EQ(EventOf(r.lines.front()), "started");
  EXPECT_NE(r.lines.front().find("\"chip\":\"" + std::string(chip.name) + "\""), std::string::npos);
  // A reader can tell which program and which event format it reads.
  EXPECT_EQ(r.lines.front().rfind(std::string(R"({"event":"started","version":")") +
                                      KAKIKOMI_VERSION + R"(","schema":3,)",
                                  0),
            0u)
      << r.lines.front();
  EXPECT_EQ(EventOf(r.lines.back()), "outcome");

  int blocks = 0, sent = 0, skipped_runs = 0;
  long bytes = 0, total = -1;
  bool inquiry = false, clock = false;
  std::string last_event;
  for (const std::string& line : r.lines) {
    const std::string event = EventOf(line);
    ASSERT_TRUE(event == "started" || event == "loaded" || event == "rate" || event == "clock" ||
                event == "inquiry" || event == "question" || event == "block" ||
                event == "skipped" || event == "verify" || event == "outcome")
        << line;
    // Blocks left out come as runs: each run is one event, from the block
    // after the last told to the block before the next sent one.
    if (event == "skipped") {
      EXPECT_TRUE(chip.erased_blocks_left_out) << line;
      EXPECT_NE(last_event, "skipped") << line;
      EXPECT_EQ(Field(line, "from"), blocks) << line;
      const long to = Field(line, "to");
      EXPECT_GE(to, blocks) << line;
      EXPECT_EQ(Field(line, "blocks"), to - blocks + 1) << line;
      EXPECT_EQ(Field(line, "address"), static_cast<long>(blocks) * chip.block_size) << line;
      EXPECT_EQ(Field(line, "end_address"), (to + 1) * chip.block_size - 1) << line;
      blocks = static_cast<int>(to) + 1;
      ++skipped_runs;
    }
    last_event = event;
    // The 3069F's write checks the flash by its sum after the last block.
    if (event == "verify") {
      EXPECT_EQ(chip.chip, Chip::H8_3069F) << line;
      EXPECT_NE(line.find("\"result\":\"verified\""), std::string::npos) << line;
    }
    inquiry |= event == "inquiry";
    clock |= event == "clock";
    if (event != "block") continue;
    EXPECT_EQ(Field(line, "number"), blocks) << line;
    EXPECT_EQ(Field(line, "address"), static_cast<long>(blocks) * chip.block_size) << line;
    ++blocks;
    // A block carries a block's bytes, or what is left of the used length,
    // and the bytes sent count it.
    total = Field(line, "bytes_total");
    EXPECT_EQ(Field(line, "bytes"), std::min<long>(chip.block_size, total - bytes)) << line;
    bytes += Field(line, "bytes");
    EXPECT_EQ(Field(line, "bytes_sent"), bytes) << line;
    ++sent;
  }
  // Every block of the dialogue is told, sent or in a run left out.
  EXPECT_EQ(blocks, chip.erased_blocks_left_out ? chip.blocks : sent) << chip.name;
  EXPECT_GT(sent, 0);
  // blink.mot leaves erased space behind its data: a chip that leaves out
  // erased blocks tells it in a run or two, not a line a block.
  if (chip.erased_blocks_left_out) {
    EXPECT_GE(skipped_runs, 1) << chip.name;
    EXPECT_LE(skipped_runs, sent + 1) << chip.name;
  }
  EXPECT_EQ(bytes, total);
  const std::string& outcome = r.lines.back();
  EXPECT_EQ(Field(outcome, "code"), CodeAt(chip.chip, Step::Success)) << outcome;
  EXPECT_EQ(Field(outcome, "bytes_sent"), total) << outcome;
  EXPECT_NE(outcome.find("\"success\":true"), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("\"message\":\"書き込みが成功しました。\""), std::string::npos) << outcome;
  EXPECT_TRUE(std::regex_search(outcome, std::regex(R"("seconds":[0-9]+\.[0-9]{3})"))) << outcome;
  // The writer chips measure the clock; the 3069F answers its inquiry.
  EXPECT_EQ(inquiry, chip.clock_from_user) << chip.name;
  EXPECT_EQ(clock, !chip.clock_from_user) << chip.name;
}

INSTANTIATE_TEST_SUITE_P(AllChips, JsonWrite, ::testing::ValuesIn(kAllChips), [](const auto& info) {
  return std::string(RowOf(info.param).menu_caption);
});

TEST(JsonWriteFailures, TheOutcomeCarriesItsMeaningStepAndHint) {
  sim::Fault silent;
  silent.step = sim::FaultStep::Match;
  const JsonRun r = WriteJson(Chip::H8_3052F, {silent});
  EXPECT_EQ(r.status, 2);
  ASSERT_FALSE(r.lines.empty());
  for (const std::string& line : r.lines) EXPECT_NE(EventOf(line).front(), '(') << line;
  const std::string& outcome = r.lines.back();
  EXPECT_EQ(EventOf(outcome), "outcome");
  EXPECT_EQ(Field(outcome, "code"), 2);
  EXPECT_NE(outcome.find("\"meaning\":\"no_answer\""), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("\"step\":\"000\""), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("\"success\":false"), std::string::npos) << outcome;
  EXPECT_NE(outcome.find("boot-mode switch"), std::string::npos) << outcome;
  EXPECT_EQ(Field(outcome, "bytes_sent"), 0) << outcome;
}

// A 3067F outcome whose message has no step number: the event's English
// says where the write ended.
TEST(JsonWriteFailures, AnOutcomeWithoutAStepNumberNamesItsStepInEnglish) {
  sim::Fault silent;
  silent.step = sim::FaultStep::BlockPrompt;
  const JsonRun r = WriteJson(Chip::H8_3067F, {silent});
  EXPECT_EQ(r.status, 8);
  ASSERT_FALSE(r.lines.empty());
  const std::string& outcome = r.lines.back();
  EXPECT_EQ(EventOf(outcome), "outcome");
  EXPECT_NE(outcome.find(R"x("english":"no answer from the H8 (at the writer's block query)")x"),
            std::string::npos)
      << outcome;
}

// A record with a wrong checksum, taken with --ignore-checksums, is placed
// all the same and told as a warning event before the write's own events.
TEST(JsonWriteWarnings, AWrongChecksumIsAWarningEvent) {
  test::TempDir dir("json-warn");
  const std::string file = dir.Write("bad.mot",
                                     "S1130000000102030405060708090A0B0C0D0E0F00\n"
                                     "S9030000FC\n");
  const test_support::CliRun run = test_support::WriteInProcess(
      Chip::H8_3069F, file, {"--json", "--quiet", "--ignore-checksums"});
  const std::string& out = run.out;
  const int status = run.status;
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(R"({"event":"warning","kind":"checksum","line":1,"address":0,"bytes":16})"),
            std::string::npos)
      << out;
}

TEST(JsonString, EscapesWhatJsonMustAndPassesUtf8Through) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\h8\\a.mot", R"("C:\\h8\\a.mot")"},
      {"a\nb\tc\r", R"("a\nb\tc\r")"},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
      {"書き込みが成功しました。", "\"書き込みが成功しました。\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
  EXPECT_EQ(JsonObject("x").Add("n", 3).Add("b", false).Add("s", 1.5).Text(),
            R"({"event":"x","n":3,"b":false,"s":1.500})");
}

}  // namespace
}  // namespace kakikomi::cli
