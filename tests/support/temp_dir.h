// A fresh folder of a test's own, gone with everything in it when the object
// goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kakikomi::test {

class TempDir {
 public:
  // The folder's name begins with "kakikomi-<purpose>-", so one left behind
  // by a crashed test says whose it was. It is made in parent, by default
  // the system's temporary folder. Throws when no folder can be made.
  explicit TempDir(std::string_view purpose = "test");
  TempDir(std::string_view purpose, const std::filesystem::path& parent);
  // Takes the folder away even where a test took its permissions away.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of name inside the folder.
  std::string File(std::string_view name) const;
  // Writes text into name inside the folder, as bytes; gives its path.
  std::string Write(std::string_view name, std::string_view text) const;

 private:
  std::string path_;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// The names in a folder, "." and ".." left out, sorted.
std::vector<std::string> Entries(const std::string& folder);

}  // namespace kakikomi::test
