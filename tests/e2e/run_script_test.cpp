// scripts/run on a machine without a graphical display: it says so before it
// installs or builds anything, so nobody waits minutes for a window that
// cannot open.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A copy of the script in a tree of its own, whose deps.sh only writes down
// what the script asked of it.
struct RunTree {
  RunTree() {
    char name[] = "/tmp/kakikomi-run-XXXXXX";
    root = ::mkdtemp(name);
    fs::create_directories(root / "scripts");
    fs::copy_file(fs::path(KAKIKOMI_SOURCE_DIR) / "scripts" / "run", root / "scripts" / "run");
    std::ofstream(root / "scripts" / "deps.sh")
        << "kakikomi_install_deps() { echo install >> \"" << (root / "asked").string() << "\"; }\n"
        << "kakikomi_build() { echo build >> \"" << (root / "asked").string() << "\"; }\n";
  }
  ~RunTree() { fs::remove_all(root); }
  // Runs the script with the environment's display variables as given.
  int Run(const std::string& display_env) const {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                display_env + " bash " + (root / "scripts" / "run").string() +
                                " >" + (root / "out").string() + " 2>" + (root / "err").string();
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path root;
};

TEST(RunScript, WithoutADisplaySaysSoBeforeItBuilds) {
  RunTree tree;
  EXPECT_EQ(tree.Run(""), 1);
  EXPECT_NE(Slurp(tree.root / "err").find("no graphical display"), std::string::npos)
      << Slurp(tree.root / "err");
  EXPECT_EQ(Slurp(tree.root / "asked"), "") << "it installed or built before saying so";
}

// With a display, or a platform named outright, it goes on to install and
// build (the fake build makes no program, so it ends there).
TEST(RunScript, WithADisplayItBuilds) {
  for (const char* env :
       {"DISPLAY=:99", "WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM=offscreen"}) {
    SCOPED_TRACE(env);
    RunTree tree;
    tree.Run(env);
    EXPECT_EQ(Slurp(tree.root / "asked"), "install\nbuild\n");
    EXPECT_EQ(Slurp(tree.root / "err").find("no graphical display"), std::string::npos);
  }
}

}  // namespace
