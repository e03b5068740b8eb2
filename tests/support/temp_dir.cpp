#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace kakikomi::test {

namespace fs = std::filesystem;

namespace {

// A folder its owner cannot read or enter keeps remove_all out, so the
// owner's rights come back first on every folder below, top down.
void GiveBackOwnerRights(const fs::path& folder) {
  std::error_code ec;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) GiveBackOwnerRights(it->path());
  }
}

}  // namespace

TempDir::TempDir(std::string_view purpose) : TempDir(purpose, fs::temp_directory_path()) {}

TempDir::TempDir(std::string_view purpose, const fs::path& parent) {
  // A fresh name made here, not by mkdtemp, which Windows lacks; the folder
  // is made only when no one has the name yet, so it is ours alone.
  std::random_device seed;
  std::mt19937_64 pick(seed());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = (parent / "kakikomi-").string();
    name.append(purpose);
    name += '-';
    for (int i = 0; i < 8; ++i) name += kLetters[pick() % (sizeof kLetters - 1)];
    std::error_code ec;
    if (fs::create_directory(name, ec)) {
      fs::permissions(name, fs::perms::owner_all, fs::perm_options::replace, ec);
      path_ = name;
      return;
    }
    if (ec && ec != std::errc::file_exists) {
      throw std::system_error(ec, "make folder " + name);
    }
  }
  throw std::runtime_error("no free name for a temporary folder in " + parent.string());
}

TempDir::~TempDir() {
  GiveBackOwnerRights(path_);
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const {
  std::string p = path_;
  p += '/';
  p.append(name);
  return p;
}

std::string TempDir::Write(std::string_view name, std::string_view text) const {
  const std::string p = File(name);
  std::ofstream out(p, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p);
  return p;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kakikomi::test
