// write --json: the events a run prints against what the man page says of
// them, each event and each field; and the events of a run that never
// reaches an outcome (a file that does not load, bad usage, a port that
// does not open), in process against the simulated board.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "cli/json_lines.h"
#include "cli/verbs.h"
#include "cli/write_boards.h"
#include "serial/clock.h"
#include "sim/sim.h"
#include "tests/support/srecord_text.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

struct JsonRun {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
};

struct Board {
  Chip chip = Chip::H8_3069F;
  std::vector<std::string> faults;
  uint32_t max_rate = 0;
  std::string fail_open;
};

JsonRun WriteJson(const Board& b, std::vector<std::string> options, const std::string& file,
                  const std::string& verb = "write") {
  test::TempDir dir("cli-json-events");
  test::CopyStandInWriters(dir.path());
  VirtualClock clock;
  sim::Options board;
  board.chip = b.chip;
  board.erase_ms = 50;
  board.max_rate = b.max_rate;
  for (const std::string& text : b.faults) {
    sim::Fault f;
    std::string why;
    EXPECT_TRUE(sim::ParseFault(text, &f, &why)) << text << ": " << why;
    board.faults.push_back(f);
  }
  sim::SimPort port(board, clock);
  port.fail_open = b.fail_open;
  std::vector<std::string> args{
      verb, "--dir", dir.path(), "--cpu", std::string(RowOf(b.chip).menu_caption),
      "-p", "sim",   "--json"};
  if (RowOf(b.chip).clock_from_user) args.insert(args.end(), {"--clock", "20"});
  args.insert(args.end(), options.begin(), options.end());
  if (!file.empty()) args.push_back(file);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  JsonRun r;
  r.status = RunWriteOn(args, "", port, clock);
  r.err = ::testing::internal::GetCapturedStderr();
  std::istringstream out(::testing::internal::GetCapturedStdout());
  for (std::string line; std::getline(out, line);) r.lines.push_back(line);
  return r;
}

// Two 3052F boards at once, B silent, with --repeat over two rounds.
JsonRun WriteJsonOnTwoBoards() {
  test::TempDir dir("cli-json-boards");
  test::CopyStandInWriters(dir.path());
  std::vector<std::unique_ptr<VirtualClock>> clocks;
  std::vector<std::unique_ptr<sim::SimPort>> ports;
  int waits = 0;
  BoardSeams seams;
  seams.line = [&](const std::string& device, int, int) {
    sim::Options board;
    board.chip = Chip::H8_3052F;
    if (device == "B") {
      sim::Fault silent;
      silent.step = sim::FaultStep::Match;
      board.faults.push_back(silent);
    }
    clocks.push_back(std::make_unique<VirtualClock>());
    ports.push_back(std::make_unique<sim::SimPort>(board, *clocks.back()));
    return BoardLine{ports.back().get(), clocks.back().get()};
  };
  seams.next_round = [&] { return ++waits < 2; };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  JsonRun r;
  r.status = RunWriteWith({"write", "--dir", dir.path(), "--cpu", "3052F", "-p", "A", "-p", "B",
                           "--repeat", "--json", kBlink},
                          "", seams);
  r.err = ::testing::internal::GetCapturedStderr();
  std::istringstream out(::testing::internal::GetCapturedStdout());
  for (std::string line; std::getline(out, line);) r.lines.push_back(line);
  return r;
}

// The event's name and its keys, in order; an empty name when the line is
// not one flat JSON object of the shape the program prints.
struct Event {
  std::string name;
  std::vector<std::string> keys;
};

Event Parse(const std::string& line) {
  static const std::regex kValue(
      R"re("([a-z_]+)":("(?:[^"\\]|\\.)*"|-?[0-9]+(?:\.[0-9]+)?|true|false|null|\[[^\]]*\])(,|\}$))re");
  Event e;
  if (line.rfind("{\"event\":\"", 0) != 0) return e;
  std::size_t at = 1;
  std::smatch m;
  while (at < line.size() &&
         std::regex_search(line.cbegin() + static_cast<std::ptrdiff_t>(at), line.cend(), m, kValue,
                           std::regex_constants::match_continuous)) {
    e.keys.push_back(m[1].str());
    if (e.keys.size() == 1) e.name = m[2].str().substr(1, m[2].length() - 2);
    at += static_cast<std::size_t>(m.length());
  }
  if (at != line.size()) e.name.clear();
  return e;
}

// UTF-8 as RFC 3629 has it, written here apart from the program's check.
bool IsUtf8(const std::string& s) {
  static const std::regex kUtf8(
      "^([\\x00-\\x7F]|[\\xC2-\\xDF][\\x80-\\xBF]|\\xE0[\\xA0-\\xBF][\\x80-\\xBF]|"
      "[\\xE1-\\xEC\\xEE\\xEF][\\x80-\\xBF]{2}|\\xED[\\x80-\\x9F][\\x80-\\xBF]|"
      "\\xF0[\\x90-\\xBF][\\x80-\\xBF]{2}|[\\xF1-\\xF3][\\x80-\\xBF]{3}|\\xF4[\\x80-\\x8F][\\x80-"
      "\\xBF]{2})*$");
  return std::regex_match(s, kUtf8);
}

// A JSON string's form of text: a Windows path's backslashes are doubled.
std::string JsonBackslashes(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string ManPage() {
  std::ifstream in(std::string(KAKIKOMI_SOURCE_DIR) + "/cli/kakikomi-cli.1.in");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The man page's JSON EVENTS: each event (".TP" then ".B name") with the
// fields its paragraph names in italics; "" holds those of the section's
// head, which every event may carry.
std::map<std::string, std::set<std::string>> DocumentedEvents() {
  const std::string page = ManPage();
  const std::size_t from = page.find(".SH JSON EVENTS\n");
  EXPECT_NE(from, std::string::npos) << "the man page has no JSON EVENTS section";
  if (from == std::string::npos) return {};
  const std::size_t to = page.find("\n.SH ", from + 1);
  std::istringstream in(page.substr(from, to - from));
  std::map<std::string, std::set<std::string>> events;
  std::string current, line;
  bool tagged = false;
  static const std::regex kField(R"(\\fI([a-z_]+)\\fR)");
  while (std::getline(in, line)) {
    if (tagged && line.rfind(".B ", 0) == 0) {
      current = line.substr(3);
      events[current];
    } else {
      for (std::sregex_iterator it(line.begin(), line.end(), kField), end; it != end; ++it) {
        events[current].insert((*it)[1]);
      }
    }
    tagged = line == ".TP";
  }
  return events;
}

TEST(JsonEvents, TheManPageTellsEveryEventAndFieldARunPrints) {
  test::TempDir files("cli-json-files");
  // Twelve records with a wrong checksum (ten told, the rest counted), one
  // beyond the 3069F's 512 KB flash, and a line after the end record.
  std::string damaged;
  for (int i = 0; i < 12; ++i) {
    std::string rec = test::Rec('2', 0x1000 + 16 * i, test::Bytes(16, 1));
    rec[rec.size() - 1] = rec[rec.size() - 1] == '0' ? '1' : '0';
    damaged += rec + "\n";
  }
  damaged += test::Rec('2', 0x7FFF8, test::Bytes(16, 2)) + "\n";
  damaged += test::Rec('8', 0, {}) + "\n" + test::Rec('2', 0x2000, test::Bytes(4, 3)) + "\n";
  const std::string bad_file = files.Write("damaged.mot", damaged);
  const std::string not_a_record = files.Write("text.mot", "hello\n");

  struct Case {
    const char* name;
    Board board;
    std::vector<std::string> options;
    std::string file;
    std::string verb = "write";
  };
  const Case cases[] = {
      {"3069F", {}, {"--verify", "read"}, kBlink},
      {"3069F_sum", {}, {}, kBlink},
      {"3052F", {Chip::H8_3052F, {}, 0, ""}, {}, kBlink},
      {"3048F_silent", {Chip::H8_3048F, {"match=silence"}, 0, ""}, {}, kBlink},
      {"fast_refused", {Chip::H8_3069F, {}, 38400, ""}, {"--rate", "57600"}, kBlink},
      {"mismatch", {Chip::H8_3069F, {"sum=flip:2"}, 0, ""}, {}, kBlink},
      {"damaged", {}, {"--ignore-checksums"}, bad_file},
      {"unloadable", {}, {}, not_a_record},
      {"usage", {}, {"--clock", "99"}, kBlink},
      {"unopenable", {Chip::H8_3069F, {}, 0, "No such file or directory"}, {}, kBlink},
      {"erase_3048F", {Chip::H8_3048F, {}, 0, ""}, {}, "", "erase"},
      {"erase_3069F", {}, {}, "", "erase"},
      {"erase_not_blank", {Chip::H8_3069F, {"blank=wrong:CD52"}, 0, ""}, {}, "", "erase"},
      {"erase_usage", {}, {"--verify", "sum"}, "", "erase"},
  };
  std::map<std::string, std::set<std::string>> seen;
  for (std::size_t n = 0; n <= std::size(cases); ++n) {
    const bool boards = n == std::size(cases);
    SCOPED_TRACE(boards ? "two boards" : cases[n].name);
    const JsonRun r =
        boards ? WriteJsonOnTwoBoards()
               : WriteJson(cases[n].board, cases[n].options, cases[n].file, cases[n].verb);
    EXPECT_FALSE(r.lines.empty()) << r.err;
    for (const std::string& line : r.lines) {
      const Event e = Parse(line);
      ASSERT_FALSE(e.name.empty()) << line;
      for (std::size_t k = 1; k < e.keys.size(); ++k) seen[e.name].insert(e.keys[k]);
    }
  }
  const auto documented = DocumentedEvents();
  for (const auto& [event, keys] : seen) {
    ASSERT_TRUE(documented.count(event)) << "event " << event << " is not in the man page";
    for (const std::string& key : keys) {
      EXPECT_TRUE(documented.at(event).count(key) || documented.at("").count(key))
          << "field " << key << " of event " << event << " is not in the man page";
    }
  }
  // And the page tells of no event that does not exist.
  for (const auto& [event, keys] : documented) {
    if (!event.empty()) {
      EXPECT_TRUE(seen.count(event)) << "the man page tells of " << event;
    }
  }
  EXPECT_TRUE(seen["warning"].count("not_told"));
}

// The system's words for a device that is not there.
#ifdef _WIN32
constexpr const char* kNoSuchDevice = "The system cannot find the file specified. (error 2)";
#else
constexpr const char* kNoSuchDevice = "No such file or directory";
#endif

TEST(JsonEvents, ARunWithoutAnOutcomeSaysWhyInAnErrorOrEndedEvent) {
  test::TempDir files("cli-json-end");
  const std::string text = files.Write("text.mot", "hello\n");
  struct Case {
    const char* name;
    Board board;
    std::vector<std::string> options;
    std::string file;
    int status;
    std::vector<std::string> lines;  // what stdout must hold, each line whole
  };
  const Case cases[] = {
      // The parser's own refusal and the verb's check of a value.
      {"unknown_option",
       {},
       {"--colour"},
       kBlink,
       64,
       {R"x({"event":"error","kind":"usage","reason":"unknown option '--colour'","exit_status":64})x"}},
      {"clock_out_of_range",
       {Chip::H8_3052F, {}, 0, ""},
       {"--clock", "30"},
       kBlink,
       64,
       {R"x({"event":"error","kind":"usage","reason":"--clock 30: ｸﾛｯｸは10～25MHzにしてください。 (10 to 25 MHz)","exit_status":64})x"}},
      {"no_file",
       {},
       {},
       "",
       64,
       {R"x({"event":"error","kind":"usage","reason":"no file given: name the file to write (none is stored in Mon0.ini)","exit_status":64})x"}},
      {"unloadable",
       {},
       {},
       text,
       65,
       {R"x({"event":"error","kind":"file","file":")x" + JsonBackslashes(text) +
            R"(","message":"Error at SetRomImage 0","reason":"the file is in none of the formats taken (S-record, Intel HEX, ELF (H8/300), COFF (H8/300, H8/300H), or a raw binary with a base address); read as S-records: line 1: the line begins with 'h', not with the S of a record"})",
        R"x({"event":"ended","exit_status":65,"reason":"the file is in none of the formats taken (S-record, Intel HEX, ELF (H8/300), COFF (H8/300, H8/300H), or a raw binary with a base address); read as S-records: line 1: the line begins with 'h', not with the S of a record"})x"}},
      {"unopenable",
       {Chip::H8_3069F, {}, 0, "No such device"},
       {},
       kBlink,
       69,
       {R"x({"event":"ended","exit_status":69,"port":"sim","reason":"No such device","detail":"No such device"})x"}},
      // The line of what to do about the port goes into the event too.
      {"missing_port",
       {Chip::H8_3052F, {}, 0, kNoSuchDevice},
       {},
       kBlink,
       69,
       {R"x({"event":"ended","exit_status":69,"port":"sim","hint":"is the board connected? name another device with --port, or under COM1..COM3 in section [COM] of Mon0.ini","reason":")x" +
        std::string(kNoSuchDevice) + R"(","detail":")" + kNoSuchDevice + "\"}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonRun r = WriteJson(c.board, c.options, c.file);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& want : c.lines) {
      EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), want), r.lines.end())
          << "missing " << want << "\nin:\n"
          << ::testing::PrintToString(r.lines);
    }
    // Bad usage is one event and nothing more.
    if (c.status == 64) {
      EXPECT_EQ(r.lines.size(), 1u);
    }
  }
}

// As in text mode each kind of warning is told for its first ten records,
// then counted in one more.
TEST(JsonEvents, WarningsAreCappedWithACountOfTheRest) {
  test::TempDir files("cli-json-cap");
  for (const int bad : {10, 11, 25}) {
    SCOPED_TRACE(bad);
    std::string text;
    for (int i = 0; i < bad; ++i) {
      std::string rec = test::Rec('2', 0x1000 + 16 * i, test::Bytes(16, 1));
      rec.back() = rec.back() == '0' ? '1' : '0';
      text += rec + "\n";
    }
    text += test::Rec('8', 0, {}) + "\n";
    const JsonRun r = WriteJson({}, {"--ignore-checksums", "--quiet"},
                                files.Write("bad" + std::to_string(bad) + ".mot", text));
    EXPECT_EQ(r.status, 0);
    int told = 0;
    std::vector<std::string> counts;
    for (const std::string& line : r.lines) {
      if (line.rfind(R"({"event":"warning","kind":"checksum","line":)", 0) == 0) ++told;
      if (line.rfind(R"({"event":"warning","kind":"checksum","not_told":)", 0) == 0) {
        counts.push_back(line);
      }
    }
    EXPECT_EQ(told, 10);
    if (bad == 10) {
      EXPECT_TRUE(counts.empty()) << counts.front();
    } else {
      ASSERT_EQ(counts.size(), 1u);
      EXPECT_EQ(counts[0], "{\"event\":\"warning\",\"kind\":\"checksum\",\"not_told\":" +
                               std::to_string(bad - 10) + ",\"message\":\"" +
                               std::to_string(bad - 10) + " more warnings of this kind\"}");
    }
  }
}

TEST(JsonEvents, AFileNameThatIsNotUtf8IsEscapedAndFlagged) {
  test::TempDir files("cli-json-name");
  const std::string name = files.path() + "/a\xff\\b.mot";
  const JsonRun r = WriteJson({}, {}, name);
  EXPECT_EQ(r.status, 65);
  // The name is escaped (its backslashes doubled), then put in a JSON string.
  const std::string shown =
      JsonBackslashes(JsonBackslashes(files.path())) + "/a\\\\xff\\\\\\\\b.mot";
  bool flagged = false;
  for (const std::string& line : r.lines) {
    EXPECT_TRUE(IsUtf8(line)) << line;
    if (line.rfind(R"({"event":"started")", 0) == 0 || line.rfind(R"({"event":"error")", 0) == 0) {
      EXPECT_NE(line.find("\"file\":\"" + shown + "\",\"file_escaped\":true"), std::string::npos)
          << line;
      flagged = true;
    }
  }
  EXPECT_TRUE(flagged);
}

TEST(JsonString, BytesThatAreNotUtf8BecomeTheirHexAndTheRestStays) {
  struct Case {
    std::string in, out;
    bool valid;
  } cases[] = {
      {"plain", "\"plain\"", true},
      {"書込み", "\"書込み\"", true},
      {"\xff", R"("\\xff")", false},
      // A lone lead byte, a cut sequence, an overlong '/', a surrogate,
      // past U+10FFFF: each byte its hex, the valid UTF-8 beside it kept.
      {"\xe6\x9b", R"("\\xe6\\x9b")", false},
      {"a\xc0\xafz", R"("a\\xc0\\xafz")", false},
      {"\xed\xa0\x80", R"("\\xed\\xa0\\x80")", false},
      {"\xf4\x90\x80\x80", R"("\\xf4\\x90\\x80\\x80")", false},
      {"書\xff", "\"書\\\\xff\"", false},
      // In a string that is escaped a backslash is doubled, so the text
      // reads back to the bytes.
      {"\\\xff", R"("\\\\\\xff")", false},
      {"\\x41", R"("\\x41")", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonString(c.in), c.out) << c.in;
    EXPECT_EQ(IsUtf8(c.in), c.valid) << c.in;
    EXPECT_TRUE(IsUtf8(JsonString(c.in))) << c.in;
  }
  EXPECT_EQ(JsonObject("x").Add("file", "\xff").Text(),
            R"({"event":"x","file":"\\xff","file_escaped":true})");
}

}  // namespace
}  // namespace kakikomi::cli
