// The README's "Trying it without a board" is meant to be pasted into a
// terminal as it stands. Run it as a shell script from a copy of the tree's
// layout, and look that it wrote the board and left no settings behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string TryBlock() {
  std::ifstream in(KAKIKOMI_SOURCE_DIR "/README.md");
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string readme = ss.str();
  const std::size_t section = readme.find("\n## Trying it without a board\n");
  if (section == std::string::npos) return "";
  const std::size_t open = readme.find("```sh\n", section);
  const std::size_t close = readme.find("\n```", open + 6);
  if (open == std::string::npos || close == std::string::npos) return "";
  return readme.substr(open + 6, close - open - 6 + 1);
}

TEST(ReadmeTry, WorksPastedAndLeavesNoSettingsInTheTree) {
  const std::string block = TryBlock();
  ASSERT_FALSE(block.empty()) << "no shell block under \"Trying it without a board\"";

  kakikomi::test::TempDir root("readme-try");
  // The programs are copied, not linked: a program's folder is where its
  // executable is, and that is where a stray Mon0.ini would land.
  const fs::path tree = fs::path(root.path()) / "src";
  const fs::path bin = tree / "build" / "bin";
  fs::create_directories(bin);
  fs::copy_file(KAKIKOMI_CLI, bin / "kakikomi-cli");
  fs::copy_file(KAKIKOMI_SIM, bin / "kakikomi-sim");
  fs::copy(KAKIKOMI_SIM_WRITERS, bin / "sim-writers");
  fs::create_directories(tree / "tests" / "fixtures" / "h8prog");
  fs::copy_file(KAKIKOMI_SOURCE_DIR "/tests/fixtures/h8prog/blink.mot",
                tree / "tests" / "fixtures" / "h8prog" / "blink.mot");
  const fs::path scratch = fs::path(root.path()) / "tmp";
  fs::create_directories(scratch);
  // A failed step ends the script, and the simulator it started with it.
  std::ofstream(tree / "try.sh") << "set -e\ntrap 'kill $(jobs -p) 2>/dev/null || true' EXIT\n"
                                 << block << "wait\n";

  const std::string command = "cd '" + tree.string() + "' && HOME='" + root.path() + "' TMPDIR='" +
                              scratch.string() + "' timeout 60 bash try.sh 2>&1";
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::array<char, 4096> buf{};
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  const int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << block << "\n---\n" << out;
  EXPECT_NE(out.find("書き込みが成功しました。"), std::string::npos) << out;

  for (const fs::directory_entry& e : fs::recursive_directory_iterator(tree)) {
    EXPECT_NE(e.path().filename(), "Mon0.ini") << e.path();
  }
  EXPECT_FALSE(fs::exists(fs::path(root.path()) / ".config")) << "settings went to the home folder";
}

}  // namespace
