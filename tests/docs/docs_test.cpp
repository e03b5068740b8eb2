// The man pages and the bash completion are written by hand beside the code;
// these tests hold them to what each program's --help says, so an option
// added, renamed or dropped shows up here until both follow.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chips/chips.h"
#include "tests/support/temp_dir.h"

namespace {

using Names = std::set<std::string>;

// Runs the command through sh and returns its standard output alone; a caller that wants stderr as
// well puts 2>&1 into the command. If popen fails, *status is left as it was, which is why the
// callers set theirs to -1 first.
std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // pclose waits for the shell to end, so files the command writes are complete on return.
  const int s = ::pclose(p);
  // A shell ended by a signal has no exit code and is told as -1, which no expected status equals.
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

// Makes one shell word of s. Nothing is special within single quotes except the quote itself, so
// each one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A file that cannot be opened gives an empty string, not an error, so callers check the text or
// what they cut from it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The options of a generated help: its lines that begin with two spaces and
// a dash, up to the first blank after the names ("  -q,--quiet   ...").
Names HelpOptions(const std::string& help) {
  Names names;
  std::istringstream in(help);
  std::string line;
  // Only the block between the line "Options:" and the next empty line counts, so a dash at the
  // start of a line elsewhere in the help adds no name.
  bool in_options = false;
  while (std::getline(in, line)) {
    if (line == "Options:") in_options = true;
    if (line.empty()) in_options = false;
    // The dash has to stand in the third column; a description wrapped onto a deeper indented line
    // is passed over.
    if (!in_options || line.rfind("  -", 0) != 0) continue;
    // For "  -q,--quiet   ..." the next blank is at 12, so ten characters from 2 are taken:
    // "-q,--quiet", which the comma then splits in two. With no blank after the names the count is
    // huge and substr stops at the line's end.
    std::string first = line.substr(2, line.find(' ', 2) - 2);
    std::istringstream parts(first);
    std::string name;
    while (std::getline(parts, name, ',')) names.insert(name);
  }
  return names;
}

// The lines of a man page from the heading ".SS name" (or the ".SH OPTIONS"
// section when name is empty) up to the next heading.
std::string ManSection(const std::string& page, const std::string& name) {
  // The line end belongs to the heading searched for, so a name that is only the beginning of a
  // longer heading does not match.
  const std::string head = name.empty() ? ".SH OPTIONS\n" : ".SS " + name + "\n";
  const size_t from = page.find(head);
  if (from == std::string::npos) return {};
  const size_t body = from + head.size();
  size_t to = page.size();
  // find gives npos when no such heading follows; that is larger than the page's size, so min then
  // keeps the end of the page.
  for (const char* next : {"\n.SH ", "\n.SS "}) to = std::min(to, page.find(next, body));
  return page.substr(body, to - body);
}

// The options a man page section tags: the names on the line after each .TP.
Names ManOptions(const std::string& section) {
  Names names;
  std::istringstream in(section);
  std::string line;
  bool tagged = false;
  // A name has to start the line or follow a blank or a quote, so the dash inside a word like
  // line-time starts none. Group 2 is the name without the character before it.
  static const std::regex kName(R"((^|[\s"])(--?[A-Za-z][A-Za-z0-9-]*))");
  while (std::getline(in, line)) {
    if (tagged) {
      // Man pages write an option's dash as \-, so it is made plain before matching: .BR \-q ", "
      // \-\-quiet yields -q and --quiet.
      const std::string plain = std::regex_replace(line, std::regex(R"(\\-)"), "-");
      for (std::sregex_iterator it(plain.begin(), plain.end(), kName), end; it != end; ++it) {
        names.insert((*it)[2]);
      }
    }
    // Set after the line was looked at, so the flag speaks of the line before. It lasts for one
    // line, which keeps options mentioned in the description out of the set.
    tagged = line == ".TP";
  }
  return names;
}

// args goes into the command as it stands, so it can hold a verb and its option. A failed program
// is reported here with EXPECT, since ASSERT cannot be used in a function that returns a value,
// and the output so far is still returned.
std::string Help(const std::string& program, const std::string& args) {
  int status = -1;
  const std::string out = Shell(program + " " + args + " 2>/dev/null", &status);
  EXPECT_EQ(status, 0) << program << " " << args;
  return out;
}

// What the completion offers when the line so far is words and the word
// being typed is the last one.
Names Complete(const std::string& function, const std::vector<std::string>& words) {
  // Each word is quoted on its own, so an empty last word, a value not yet begun, stays an element
  // of the array.
  std::string array;
  for (const std::string& w : words) array += Quote(w) + " ";
  // Sets by hand the two variables bash fills for a completion, then calls the function without
  // arguments and prints COMPREPLY one entry a line. COMP_CWORD is the index of the last word, so
  // words must not be empty.
  const std::string script = "source " + Quote(KAKIKOMI_COMPLETION) + "; COMP_WORDS=(" + array +
                             "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; " + function +
                             "; printf '%s\\n' \"${COMPREPLY[@]}\"";
  // The script is quoted a second time because sh reads it before bash does.
  std::istringstream out(Shell(std::string(KAKIKOMI_BASH) + " -c " + Quote(script)));
  Names names;
  std::string line;
  while (std::getline(out, line)) {
    // With nothing offered, printf still prints one empty line, which must not count as a name.
    if (!line.empty()) names.insert(line);
  }
  return names;
}

// Ties one --help output to the man page section and the completion that must agree with it. The
// man page and completion tests walk the same rows, so a new verb needs one row here to be held to
// both.
struct Page {
  const char* program;
  const char* help_args;
  const char* man;
  const char* section;  // empty: the page's OPTIONS
  const char* function;
  std::vector<std::string> words;  // the line before the dash completed
};

// The row for image puts --dir and its value before the verb, so the completion also has to find a
// verb that is not the second word.
const std::vector<Page>& Pages() {
  static const std::vector<Page> pages = {
      {KAKIKOMI_GUI_PROGRAM, "--help", "kakikomi.1", "", "_kakikomi_gui", {"kakikomi"}},
      {KAKIKOMI_CLI, "--help", "kakikomi-cli.1", "", "_kakikomi_cli", {"kakikomi-cli"}},
      {KAKIKOMI_CLI,
       "write --help",
       "kakikomi-cli.1",
       "write",
       "_kakikomi_cli",
       {"kakikomi-cli", "write"}},
      {KAKIKOMI_CLI,
       "erase --help",
       "kakikomi-cli.1",
       "erase",
       "_kakikomi_cli",
       {"kakikomi-cli", "erase"}},
      {KAKIKOMI_CLI,
       "image --help",
       "kakikomi-cli.1",
       "image",
       "_kakikomi_cli",
       {"kakikomi-cli", "--dir", "/tmp", "image"}},
      {KAKIKOMI_CLI,
       "ports --help",
       "kakikomi-cli.1",
       "ports",
       "_kakikomi_cli",
       {"kakikomi-cli", "ports"}},
      {KAKIKOMI_SIM, "--help", "kakikomi-sim.1", "", "_kakikomi_sim", {"kakikomi-sim"}},
  };
  return pages;
}

// Labels a failure with page and help, such as "kakikomi-cli.1 write --help".
std::string Name(const Page& p) { return std::string(p.man) + " " + p.help_args; }

TEST(ManPages, TagEveryOptionTheHelpListsAndNoOther) {
  for (const Page& p : Pages()) {
    const Names help = HelpOptions(Help(p.program, p.help_args));
    // Without this, a help whose layout HelpOptions no longer understands would give an empty set,
    // and that could equal an equally empty section.
    ASSERT_FALSE(help.empty()) << Name(p);
    const std::string page = ReadFile(std::string(KAKIKOMI_MAN_DIR) + "/" + p.man);
    const std::string section = ManSection(page, p.section);
    ASSERT_FALSE(section.empty()) << Name(p) << ": no such section";
    // Comparing whole sets catches both an option the page lacks and one the help no longer has.
    EXPECT_EQ(ManOptions(section), help) << Name(p);
  }
}

// The verbs the help's footer lists each have their section, and each verb
// that has a section has its help.
TEST(ManPages, HaveASectionForEachVerb) {
  const std::string help = Help(KAKIKOMI_CLI, "--help");
  const std::string page = ReadFile(std::string(KAKIKOMI_MAN_DIR) + "/kakikomi-cli.1");
  Names listed;
  // A verb in the help is a lower-case word indented by two blanks with at least three blanks
  // after it. Option lines begin with a dash and so do not match.
  static const std::regex kVerb(R"(\n  ([a-z]+)   )");
  for (std::sregex_iterator it(help.begin(), help.end(), kVerb), end; it != end; ++it) {
    listed.insert((*it)[1]);
  }
  Names sections;
  const std::string verbs = page.substr(page.find(".SH VERBS"));
  static const std::regex kSection(R"(\n\.SS ([a-z]+)\n)");
  // The search ends at the next .SH, so .SS headings of later sections are not taken for verbs.
  for (std::sregex_iterator it(verbs.begin(), verbs.begin() + verbs.find("\n.SH ", 1), kSection),
       end;
       it != end; ++it) {
    sections.insert((*it)[1]);
  }
  // Two empty sets would be equal, so the help must have listed something.
  EXPECT_FALSE(listed.empty());
  EXPECT_EQ(sections, listed);
}

TEST(ManPages, CarryTheVersionAndRenderWithoutWarnings) {
  // The skip comes first and so covers the version check below as well.
  if (std::string(KAKIKOMI_GROFF).empty()) GTEST_SKIP() << "groff is not installed";
  const std::string version = Help(KAKIKOMI_CLI, "--version");
  for (const char* man : {"kakikomi.1", "kakikomi-cli.1", "kakikomi-sim.1"}) {
    const std::string path = std::string(KAKIKOMI_MAN_DIR) + "/" + man;
    const std::string page = ReadFile(path);
    ASSERT_FALSE(page.empty()) << man;
    // "kakikomi-cli 0.1.0" from --version; the page's heading names the same.
    const std::string number = version.substr(version.rfind(' ') + 1);
    // number still carries the line end of the output, which is cut here. For "kakikomi-cli 0.1.0"
    // the page must hold "kakikomi 0.1.0" with its quotes; all three pages are held to the version
    // of kakikomi-cli.
    EXPECT_NE(page.find("\"kakikomi " + number.substr(0, number.find('\n')) + "\""),
              std::string::npos)
        << man << " for " << version;
    int status = -1;
    // -z suppresses the formatted page and -ww turns on every warning, so with stderr joined in,
    // whatever text is left is a complaint and the expected output is empty.
    const std::string warnings = Shell(
        std::string(KAKIKOMI_GROFF) + " -k -man -Tutf8 -ww -z " + Quote(path) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << man;
    EXPECT_EQ(warnings, "") << man;
  }
}

// The README says every program takes --version: so does each verb, and
// the top-level help names every format a write takes.
TEST(Help, EveryVerbTakesVersionAndTheFormatsAreNamed) {
  const std::string version = Help(KAKIKOMI_CLI, "--version");
  ASSERT_EQ(version.rfind("kakikomi-cli ", 0), 0u) << version;
  for (const char* verb : {"write", "erase", "image", "ports"}) {
    EXPECT_EQ(Help(KAKIKOMI_CLI, std::string(verb) + " --version"), version) << verb;
  }
  const std::string help = Help(KAKIKOMI_CLI, "--help");
  for (const char* format : {"S-records", "Intel HEX", "ELF", "COFF", "raw binary"}) {
    EXPECT_NE(help.find(format), std::string::npos) << format << "\n" << help;
  }
}

TEST(Completion, OffersTheOptionsTheHelpLists) {
  for (const Page& p : Pages()) {
    std::vector<std::string> words = p.words;
    // A lone dash is the word being typed, so the completion has to offer short and long names
    // together.
    words.push_back("-");
    EXPECT_EQ(Complete(p.function, words), HelpOptions(Help(p.program, p.help_args))) << Name(p);
  }
}

TEST(Completion, OffersTheValuesOfOptions) {
  Names chips;
  Names writer_chips;
  for (const kakikomi::ChipRow& row : kakikomi::kChips) {
    chips.insert(std::string(row.menu_caption));
    // Rows without a writer file are left out of what --writer should offer, though --cpu still
    // offers them.
    if (!row.writer_file.empty()) writer_chips.insert(std::string(row.menu_caption));
  }
  struct Case {
    const char* function;
    std::vector<std::string> words;
    Names want;
  };
  // A prefix narrows the offer: 306 leaves 3067F and 3069F, while 30 is expected to keep the whole
  // table.
  const std::vector<Case> cases = {
      {"_kakikomi_cli", {"kakikomi-cli", "write", "--cpu", ""}, chips},
      {"_kakikomi_cli", {"kakikomi-cli", "image", "--writer", ""}, writer_chips},
      {"_kakikomi_cli", {"kakikomi-cli", "image", "--cpu", "306"}, {"3067F", "3069F"}},
      {"_kakikomi_gui", {"kakikomi", "--simulate", ""}, chips},
      {"_kakikomi_sim", {"kakikomi-sim", "--cpu", "30"}, chips},
      {"_kakikomi_cli", {"kakikomi-cli", "wr"}, {"write"}},
      {"_kakikomi_cli", {"kakikomi-cli", "write", "--port", "CO"}, {"COM1", "COM2", "COM3"}},
      // bash splits a joined value at its "=": the option stays the one before.
      {"_kakikomi_cli", {"kakikomi-cli", "write", "--cpu", "="}, chips},
      {"_kakikomi_cli", {"kakikomi-cli", "write", "--cpu", "=", "306"}, {"3067F", "3069F"}},
      {"_kakikomi_cli",
       {"kakikomi-cli", "--dir", "=", "/tmp", "image", "--writer", "="},
       writer_chips},
      {"_kakikomi_sim", {"kakikomi-sim", "--cpu", "=", "30"}, chips},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Complete(c.function, c.words), c.want) << c.words.back();
  }
}

// The files offered for write and image are those of every format taken,
// by their usual names in either case, and the folders on the way; an
// assembler source and other files are not.
TEST(Completion, OffersTheFilesOfEveryFormat) {
  kakikomi::test::TempDir dir("completion");
  const std::string d = dir.path() + "/";
  for (const char* name : {"a.mot", "b.S19", "c.srec", "d.hex", "e.ihx", "f.elf", "g.coff", "h.out",
                           "i.x", "j.bin", "k.s", "l.txt", "m.c"}) {
    dir.Write(name, "");
  }
  ASSERT_EQ(::mkdir((d + "sub").c_str(), 0755), 0);
  const Names want = {d + "a.mot", d + "b.S19", d + "c.srec", d + "d.hex",
                      d + "e.ihx", d + "f.elf", d + "g.coff", d + "h.out",
                      d + "i.x",   d + "j.bin", d + "sub/"};
  for (const char* verb : {"write", "image"}) {
    EXPECT_EQ(Complete("_kakikomi_cli", {"kakikomi-cli", verb, d}), want) << verb;
  }
  EXPECT_EQ(Complete("_kakikomi_gui", {"kakikomi", d}), want);
}

// The ports offered are the serial devices that are there, whichever they
// are on this machine.
TEST(Completion, OffersOnlySerialDevicesThatExist) {
  const Names offered = Complete("_kakikomi_cli", {"kakikomi-cli", "write", "-p", "/dev/tty"});
  for (const std::string& d : offered) {
    // F_OK asks only whether the device is there; the user running the test need not be allowed to
    // open it.
    EXPECT_EQ(::access(d.c_str(), F_OK), 0) << d;
    EXPECT_TRUE(std::regex_match(d, std::regex("/dev/tty(USB|ACM|S|AMA)[0-9]+"))) << d;
  }
  // Patterns that match nothing make ls complain and fail, so its stderr is dropped and its status
  // ignored. On a machine without such devices both sets are empty and equal.
  const Names ls = [] {
    std::istringstream out(
        Shell("ls -d /dev/ttyUSB* /dev/ttyACM* /dev/ttyS* /dev/ttyAMA* 2>/dev/null"));
    Names n;
    std::string line;
    while (std::getline(out, line)) n.insert(line);
    return n;
  }();
  // The loop above names a wrong offer; this also finds a device that was not offered.
  EXPECT_EQ(offered, ls);
}

}  // namespace

namespace {

// The README's section of behaviours chosen on purpose, its "### " headings
// each with its text, the text's line ends and runs of blanks made one blank
// so that a quote wrapped over two lines is found whole.
std::map<std::string, std::string> ChoicesOfTheReadme() {
  const std::string readme = ReadFile(std::string(KAKIKOMI_SOURCE_DIR) + "/README.md");
  std::map<std::string, std::string> choices;
  const size_t from = readme.find("\n## Deliberate choices\n");
  if (from == std::string::npos) return choices;
  // Starting past the section's own heading finds the next one of the same level. A "### " heading
  // does not match, because a third # stands where the blank should be.
  const size_t to = readme.find("\n## ", from + 1);
  // If this is the last section, to is npos and the count stays huge, so substr runs to the end of
  // the file.
  std::istringstream in(readme.substr(from + 1, to - from - 1));
  std::string line, heading;
  while (std::getline(in, line)) {
    if (line.rfind("### ", 0) == 0) {
      heading = line.substr(4);
      // Creates the entry even when no text follows, so a heading without a reason shows up as an
      // empty string and not as a missing key.
      choices[heading];
    } else if (!heading.empty() && !line.empty()) {
      choices[heading] += line + " ";
    }
  }
  // Each line was joined with a blank after it, so an indented next line leaves several in a row;
  // these become one.
  for (auto& [name, text] : choices) text = std::regex_replace(text, std::regex(" +"), " ");
  return choices;
}

// Compared with the README's headings letter for letter, so renaming one there means renaming it
// here. A README heading that is not in this list fails no test.
const char* const kChoices[] = {
    "8N1 when the settings name no frame",
    "The whole path of the file is stored",
    "An end record without a line end",
    "A lone CR ends a line",
    "A byte order mark is passed over",
    "\"No data\" before the port opens",
    "The file is checked before the reminder",
    "The window stays open on a bad file",
    "Input files must be regular files",
    "Lines that do not begin with S are refused",
    "Record checksums are checked",
    "Records after the end record are not written",
    "An S5 count that disagrees is a warning",
    "The writer program's echo is compared",
    "Clocks outside 2 to 25 MHz are refused",
    "An unreadable Mon0.ini is an error",
    "Links of other users are not followed",
    "The settings lock is waited for at most 10 s",
};

TEST(ReadmeChoices, EachBehaviourHasItsOwnHeadingWithItsReason) {
  const auto choices = ChoicesOfTheReadme();
  ASSERT_FALSE(choices.empty()) << "no section \"Deliberate choices\" in README.md";
  for (const char* heading : kChoices) {
    const auto it = choices.find(heading);
    // Must be an ASSERT: the next line reads through the iterator.
    ASSERT_NE(it, choices.end()) << heading;
    EXPECT_FALSE(it->second.empty()) << heading;
  }
}

// Every option the section names is one kakikomi-cli write takes.
TEST(ReadmeChoices, NameOnlyOptionsOfTheWrite) {
  const Names write = HelpOptions(Help(KAKIKOMI_CLI, "write --help"));
  ASSERT_FALSE(write.empty());
  const auto choices = ChoicesOfTheReadme();
  ASSERT_FALSE(choices.empty());
  // Takes long options at the start of the text or after a blank or a backquote; the closing
  // backquote ends the name.
  static const std::regex kOption(R"((?:^|[ `])(--[a-z][a-z-]*))");
  int named = 0;
  for (const auto& [heading, text] : choices) {
    for (std::sregex_iterator it(text.begin(), text.end(), kOption), end; it != end; ++it) {
      ++named;
      EXPECT_TRUE(write.count((*it)[1])) << heading << ": " << (*it)[1];
    }
  }
  // Guards against a pass in which the pattern found no option at all.
  EXPECT_GT(named, 0);
}

// What the section quotes is what kakikomi-cli write prints for a file, or
// a simulated board, that shows the behaviour; the codes it names are the
// exit statuses each chip gives.
TEST(ReadmeChoices, QuoteWhatTheCommandLinePrints) {
  const auto choices = ChoicesOfTheReadme();
  ASSERT_FALSE(choices.empty());
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char made[] = "/tmp/kakikomi-readme-choices-XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string dir = made;
  // The pattern stands outside the quotes so that the shell expands it.
  Shell("cp " + Quote(KAKIKOMI_SIM_WRITERS) + "/RAMWR*.MOT " + Quote(dir));
  const std::string cli = std::string(KAKIKOMI_CLI) + " write --dir " + Quote(dir);
  // Writes the text byte for byte and returns the path already quoted for a command. The stream is
  // a temporary, so the file is closed before any command reads it.
  auto file = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
    return Quote(dir + "/" + name);
  };
  // A valid record: 07+00+00+12+34+56+78 is 11B in hex, and the complement of its low byte 1B is
  // E4.
  const std::string one = file("one.mot", "S107000012345678E4\nS9030000FC\n");
  // The write's command against a simulated board of its own that ends with
  // the dialogue; its status is the write's.
  auto on_board = [&](const std::string& cpu, const std::string& fault, const std::string& tail) {
    const std::string link = Quote(dir + "/h8");
    // Starts the simulator in the background, waits for its link to appear, runs the write and
    // keeps its status in s, because kill and wait would overwrite $?. A redirect for the write
    // must come in tail: one added behind the whole string would apply to exit alone. All boards
    // share one link path, so these commands must run one after another.
    return std::string(KAKIKOMI_SIM) + " --once --cpu " + cpu + " --link " + link +
           (fault.empty() ? "" : " --fault " + fault) + " >/dev/null & until [ -e " + link +
           " ]; do sleep 0.05; done; " + cli + " --cpu " + cpu + " --port " + link + " " + tail +
           "; s=$?; kill $! 2>/dev/null; wait; exit $s";
  };
  struct Case {
    const char* heading;
    std::string command;
    int status;
    std::string quote;  // in the output and under the heading
  };
  // The cases using this port expect the file's own message and status; a write that went to the
  // port first would meet a missing device instead.
  const std::string no_port = " --cpu 3052F --port /dev/kakikomi-none ";
  // Nothing ever writes to this FIFO, so a program that simply opened it for reading would wait.
  mkfifo((dir + "/fifo.mot").c_str(), 0600);
  // Files refused before the port need no board; the two that are only warned about run against
  // one, since they must end with status 0. In sum.mot the last byte is E0 where the sum calls for
  // E4, the two values its message names.
  const std::vector<Case> cases = {
      {"Lines that do not begin with S are refused",
       cli + no_port + file("x.mot", "X107000012345678E4\nS9030000FC\n"), 65,
       "line 1: the line begins with 'X', not with the S of a record"},
      {"Record checksums are checked",
       cli + no_port + file("sum.mot", "S107000012345678E0\nS9030000FC\n"), 65,
       "line 1: the record's checksum is 0xE0, its bytes call for 0xE4"},
      {"Records after the end record are not written",
       on_board(
           "3052F", "",
           file("after.mot", "S107000012345678E4\nS9030000FC\nS107001012345678D4\n") + " 2>&1"),
       0, "line 3: 1 line after the end record (two files joined?); not written"},
      {"An S5 count that disagrees is a warning",
       on_board("3052F", "",
                file("s5.mot", "S107000012345678E4\nS5030005F7\nS9030000FC\n") + " 2>&1"),
       0, "line 2: the S5 record counts 5 data records, the file holds 1 before it"},
      {"A byte order mark is passed over",
       cli + no_port + file("lead.mot", " S107000012345678E4\nS9030000FC\n"), 65,
       "a data record that does not begin its line"},
      {"Input files must be regular files", cli + no_port + Quote(dir + "/fifo.mot"), 65,
       "is not a regular file"},
      {"\"No data\" before the port opens",
       cli + no_port + file("ff.mot", "S1070000FFFFFFFFFC\nS9030000FC\n"), 23,
       "「書き込むデータがありません。」"},
  };
  for (const Case& c : cases) {
    int status = -1;
    const std::string out = Shell(c.command + " 2>&1", &status);
    EXPECT_EQ(status, c.status) << c.heading << "\n" << out;
    std::string said = c.quote;
    // The README puts a message in 「」 and the output is searched without them. Each bracket is
    // three bytes in UTF-8, so three are cut from the front and six from the length.
    if (said.rfind("「", 0) == 0) said = said.substr(3, said.size() - 6);
    EXPECT_NE(out.find(said), std::string::npos) << c.heading << ": " << said << "\n" << out;
    // The brackets stay on for the README. Its text has its line breaks made blanks, so a wrapped
    // quote still matches.
    EXPECT_NE(choices.at(c.heading).find(c.quote), std::string::npos)
        << c.heading << ": " << c.quote;
  }
  // The three writer chips against a board whose fault shows it.
  struct BoardCase {
    const char* heading;
    const char* fault;
    std::string message;
  };
  const BoardCase boards[] = {
      {"The writer program's echo is compared", "echo=wrong",
       "書込みプログラムが通信中に化けました。88"},
      {"Clocks outside 2 to 25 MHz are refused", "clock=wrong:FF",
       "H8のクロックが範囲外です。0031"},
  };
  for (const BoardCase& b : boards) {
    // Statuses are gathered in the order of the chips below, and the README has to name them in
    // that order.
    std::vector<int> codes;
    for (const char* cpu : {"3048F", "3052F", "3067F"}) {
      int status = -1;
      const std::string out = Shell(on_board(cpu, b.fault, one + " 2>/dev/null"), &status);
      // The write's stderr is thrown away in tail, so the first line of output must be exactly the
      // message.
      EXPECT_EQ(out.substr(0, out.find('\n')), b.message) << b.heading << ", " << cpu << "\n"
                                                          << out;
      codes.push_back(status);
    }
    // Built from the statuses just seen, in the form "codes A, B and C", so a changed exit status
    // fails until the README follows.
    const std::string told = "codes " + std::to_string(codes[0]) + ", " + std::to_string(codes[1]) +
                             " and " + std::to_string(codes[2]);
    EXPECT_NE(choices.at(b.heading).find(told), std::string::npos) << b.heading << ": " << told;
    EXPECT_NE(choices.at(b.heading).find("「" + b.message + "」"), std::string::npos) << b.heading;
  }
  // The checks since the folder was made are EXPECTs, so a failed one still reaches this clean-up.
  Shell("rm -rf " + Quote(dir));
}

}  // namespace
