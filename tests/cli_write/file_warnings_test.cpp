// The file's warnings (lines after the end record, a count record that
// disagrees) are told when the file is loaded, before the port opens: a
// write whose port cannot be opened still tells them, --quiet included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/chips.h"
#include "cli/verbs.h"
#include "tests/cli_write/in_process_write.h"
#include "tests/support/srecord_text.h"
#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

using test_support::Bench;
using test_support::VerbRun;

TEST(FileWarnings, AreToldBeforeThePortOpensAndEvenWhenItCannot) {
  kakikomi::test::TempDir dir("cli-file-warnings");
  // Two data records, an S5 that counts three, the end, and a record after it.
  const std::string text = test::Rec('1', 0x100, {1, 2}) + "\n" + test::Rec('1', 0x110, {3}) +
                           "\n" + test::Rec('5', 3, {}) + "\n" + test::Rec('9', 0, {}) + "\n" +
                           test::Rec('1', 0x200, {4}) + "\n";
  const std::string file = dir.Write("prog.mot", text);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool port_opens;
  };
  const Case cases[] = {
      {"unopenable", {}, false},
      {"unopenable_quiet", {"--quiet"}, false},
      {"written_quiet", {"--quiet"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(Chip::H8_3052F);
    if (!c.port_opens) bench.port().fail_open = "No such file or directory";
    std::vector<std::string> options = c.options;
    options.push_back(file);
    const VerbRun r = bench.Verb("write", options);
    EXPECT_EQ(r.status, c.port_opens ? 0 : kExitUnavailable) << r.err;
    const std::size_t count = r.err.find("warning: line 3");
    const std::size_t after = r.err.find("warning: line 5");
    EXPECT_NE(count, std::string::npos) << r.err;
    EXPECT_NE(after, std::string::npos) << r.err;
    if (!c.port_opens) {
      const std::size_t port = r.err.find("cannot open the port");
      ASSERT_NE(port, std::string::npos) << r.err;
      EXPECT_LT(count, port) << r.err;
      EXPECT_LT(after, port) << r.err;
    }
    // Told once, not again when the write takes the image.
    EXPECT_EQ(r.err.find("warning: line 3", count + 1), std::string::npos) << r.err;
  }
  // With --json the warnings are events before the end.
  Bench bench(Chip::H8_3052F);
  bench.port().fail_open = "No such file or directory";
  const VerbRun r = bench.Verb("write", {"--json", file});
  const std::size_t warning = r.out.find(R"({"event":"warning","kind":"load")");
  const std::size_t ended = r.out.find(R"({"event":"ended")");
  EXPECT_NE(warning, std::string::npos) << r.out;
  EXPECT_NE(ended, std::string::npos) << r.out;
  EXPECT_LT(warning, ended) << r.out;
}

}  // namespace
}  // namespace kakikomi::cli
