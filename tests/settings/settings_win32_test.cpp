// The settings layer's Windows form: where the program folder falls back
// to, UTF-8 paths on the wide calls, and what a write must never do there:
// lose another writer's update, leave its temporary file, or replace a file
// it must leave alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "settings/file_access.h"
#include "settings/program_folder.h"
#include "settings/settings.h"
#include "settings/single_instance.h"
#include "tests/support/temp_dir.h"

namespace kakikomi {
namespace {

using settings_detail::Utf8;
using settings_detail::Wide;
using test::Entries;
using test::ReadFile;
using test::TempDir;

const char kOld[] = "[COM]\r\nCOMPORT= 1\r\n[CPU]\r\nCPUName= 2\r\n";
const std::vector<std::string> kJustTheFile = {"Mon0.ini", "Mon0.ini.lock"};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buf[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, buf, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(buf, n);
    ::SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

bool IsFolder(const std::string& path) {
  const DWORD a = ::GetFileAttributesW(Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// ---------------------------------------------------------------------------
// The program folder.

TEST(ProgramFolderOnWindows, TheExecutablesFolderServesOnlyWhereAFileCanBeMade) {
  TempDir tmp;
  EXPECT_TRUE(settings_detail::ExecutableFolderServes(tmp.path()));
  EXPECT_TRUE(Entries(tmp.path()).empty()) << "the test of the folder left a file behind";
  EXPECT_FALSE(settings_detail::ExecutableFolderServes(tmp.File("missing")));
  // A build tree is a folder the user may write: the program runs from it
  // with its settings beside it.
  std::string error;
  EXPECT_EQ(ProgramFolder(std::nullopt, &error), ExecutableFolder());
  EXPECT_EQ(error, "");
}

TEST(ProgramFolderOnWindows, TheUserFolderIsAppDataKakikomi) {
  TempDir tmp;
  struct Case {
    std::string appdata;
    std::string folder;  // empty: the shell's own roaming folder
  };
  const Case cases[] = {
      {.appdata = tmp.path(), .folder = tmp.path() + "\\kakikomi"},
      {.appdata = tmp.path() + "\\", .folder = tmp.path() + "\\kakikomi"},
      // Not a whole path: the shell's folder instead, never the current one.
      {.appdata = "relative\\roaming", .folder = ""},
      {.appdata = "", .folder = ""},
  };
  for (const Case& c : cases) {
    ScopedEnv env(L"APPDATA", c.appdata.empty() ? nullptr : Wide(c.appdata).c_str());
    std::string why;
    const std::string folder = settings_detail::UserFolder(&why);
    if (!c.folder.empty()) {
      EXPECT_EQ(folder, c.folder) << c.appdata;
      continue;
    }
    ASSERT_GT(folder.size(), 3u) << c.appdata << ": " << why;
    EXPECT_TRUE(folder[1] == ':' || folder.rfind("\\\\", 0) == 0) << folder;
    EXPECT_EQ(folder.substr(folder.size() - 9), "\\kakikomi") << folder;
    EXPECT_EQ(folder.find("relative"), std::string::npos) << folder;
  }
}

TEST(ProgramFolderOnWindows, TheUserFolderIsMadeWhenNeeded) {
  TempDir tmp;
  const std::string appdata = tmp.File("Roaming");
  ScopedEnv env(L"APPDATA", Wide(appdata).c_str());
  std::string why;
  const std::string folder = settings_detail::UserFolder(&why);
  ASSERT_EQ(folder, appdata + "\\kakikomi");
  ASSERT_FALSE(IsFolder(folder));
  EXPECT_TRUE(settings_detail::MakeFolder(folder, &why)) << why;
  EXPECT_TRUE(IsFolder(folder));
  // A file where the folder should be is no folder.
  const std::string file = tmp.Write("taken", "x");
  EXPECT_FALSE(settings_detail::MakeFolder(file, &why));
  EXPECT_NE(why.find(file), std::string::npos) << why;
}

TEST(ProgramFolderOnWindows, DirIsMadeWholeWithTheSystemsSeparators) {
  TempDir tmp;
  // Forward slashes, a trailing separator and a "..": one whole folder.
  std::string given = tmp.path() + "/a/../b/";
  std::string error;
  const std::string folder = ProgramFolder(given, &error);
  EXPECT_EQ(folder, tmp.path() + "\\b");
  EXPECT_EQ(error, "");
  EXPECT_TRUE(IsFolder(folder));
  EXPECT_EQ(IniPathFor(folder), tmp.path() + "\\b\\Mon0.ini");
  // A drive's root keeps its separator.
  EXPECT_EQ(settings_detail::WholeFolderPath("C:\\"), "C:\\");
}

// A name outside the ANSI code page reaches the file as the user wrote it,
// for the folder, the settings file and the lock alike.
TEST(ProgramFolderOnWindows, Utf8PathsReachTheirFiles) {
  TempDir tmp;
  const std::string dir = tmp.path() + "\\\xE8\xA8\xAD\xE5\xAE\x9A-\xC3\xA9";  // 設定-é
  std::string error;
  const std::string folder = ProgramFolder(dir, &error);
  ASSERT_EQ(folder, dir) << error;
  const std::wstring wide = Wide(folder);
  EXPECT_EQ(wide.substr(wide.size() - 4), std::wstring(L"\u8a2d\u5b9a-\u00e9"));
  Settings s(IniPathFor(folder));
  ASSERT_TRUE(s.WriteIniString("File", "FLASHFileName", dir + "\\a.mot"));
  EXPECT_EQ(s.ReadIniString("File", "FLASHFileName"), dir + "\\a.mot");
  EXPECT_NE(::GetFileAttributesW((wide + L"\\Mon0.ini").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(::GetFileAttributesW((wide + L"\\Mon0.ini.lock").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Utf8(wide), folder);
}

// ---------------------------------------------------------------------------
// One copy per program folder.

// A folder has many spellings on Windows; every one of them is the same
// folder's copy, and another folder is another's.
TEST(SingleInstanceOnWindows, OneCopyPerFolderHoweverItIsSpelled) {
  const std::string folder = "C:\\Users\\u\\kakikomi-\xE8\xA8\xAD\xE5\xAE\x9A";
  std::optional<SingleInstance> first(std::in_place, folder);
  ASSERT_TRUE(first->Held());
  for (const std::string& same :
       {folder, std::string("c:\\users\\U\\KAKIKOMI-\xE8\xA8\xAD\xE5\xAE\x9A"),
        std::string("C:/Users/u/kakikomi-\xE8\xA8\xAD\xE5\xAE\x9A/")}) {
    SingleInstance second(same);
    EXPECT_FALSE(second.Held()) << same;
    EXPECT_EQ(second.LockPath(), first->LockPath()) << same;
  }
  SingleInstance other("C:\\Users\\u\\kakikomi-2");
  EXPECT_TRUE(other.Held());
  // The copy that held it ends: the folder is free again.
  first.reset();
  SingleInstance after(folder);
  EXPECT_TRUE(after.Held());
}

// ---------------------------------------------------------------------------
// Writes.

// A handle opened as another program opens the file.
HANDLE OpenShared(const std::string& path, DWORD access, DWORD share) {
  return ::CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ReadHandle(HANDLE h) {
  char buf[256];
  DWORD n = 0;
  ::SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  if (::ReadFile(h, buf, sizeof buf, &n, nullptr) == 0) return "(read failed)";
  return std::string(buf, n);
}

// The new file takes the old one's place whole: a reader that had the old
// one open still reads all of the old text, never a file cut short.
TEST(WriteOnWindows, TheOldFileIsReplacedNotRewritten) {
  TempDir tmp;
  Settings s(tmp.Write("Mon0.ini", kOld));
  const HANDLE reader =
      OpenShared(s.IniPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::vector<std::string> told;
  s.OnWriteFailure = [&told](const std::string& why) { told.push_back(why); };
  EXPECT_TRUE(s.WriteIniString("CPU", "CPUName", " 0"));
  EXPECT_EQ(ReadHandle(reader), kOld);
  ::CloseHandle(reader);
  EXPECT_TRUE(told.empty()) << told[0];
  EXPECT_EQ(ReadFile(s.IniPath), "[COM]\r\nCOMPORT= 1\r\n[CPU]\r\nCPUName= 0\r\n");
  EXPECT_EQ(Entries(tmp.path()), kJustTheFile);
}

// The new file is the old one's in all but its text: what the user set on
// it (here: hidden) stays, as its owner and mode do on Linux.
TEST(WriteOnWindows, TheOldFilesAttributesAreKept) {
  TempDir tmp;
  Settings s(tmp.Write("Mon0.ini", kOld));
  ASSERT_NE(::SetFileAttributesW(Wide(s.IniPath).c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  ASSERT_TRUE(s.WriteIniString("CPU", "CPUName", " 0"));
  const DWORD a = ::GetFileAttributesW(Wide(s.IniPath).c_str());
  ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(a & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(s.ReadIniInt("CPU", "CPUName", -1), 0);
}

// Files that must stay as they are: the write fails, says why, and leaves
// neither a changed file nor its temporary file behind.
TEST(WriteOnWindows, AFileThatMustStayIsNotReplaced) {
  struct Case {
    const char* name;
    bool read_only;
    DWORD other_share;  // another program's hold on the file; 0 for none
  };
  const Case cases[] = {
      {.name = "read-only", .read_only = true, .other_share = 0},
      // An editor that lets others read but not take the file away.
      {.name = "held without delete sharing",
       .read_only = false,
       .other_share = FILE_SHARE_READ | FILE_SHARE_WRITE},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    Settings s(tmp.Write("Mon0.ini", kOld));
    HANDLE other = INVALID_HANDLE_VALUE;
    if (c.read_only) {
      ASSERT_NE(::SetFileAttributesW(Wide(s.IniPath).c_str(), FILE_ATTRIBUTE_READONLY), 0);
    }
    if (c.other_share != 0) {
      other = OpenShared(s.IniPath, GENERIC_READ, c.other_share);
      ASSERT_NE(other, INVALID_HANDLE_VALUE) << c.name;
    }
    std::vector<std::string> told;
    s.OnWriteFailure = [&told](const std::string& why) { told.push_back(why); };
    EXPECT_FALSE(s.WriteIniString("CPU", "CPUName", " 0")) << c.name;
    if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
    ::SetFileAttributesW(Wide(s.IniPath).c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(told.size(), 1u) << c.name;
    EXPECT_NE(told[0].find(s.IniPath), std::string::npos) << told[0];
    EXPECT_EQ(ReadFile(s.IniPath), kOld) << c.name;
    EXPECT_EQ(Entries(tmp.path()), kJustTheFile) << c.name;
  }
}

TEST(WriteOnWindows, AFolderAtTheFilesNameIsLeftAlone) {
  TempDir tmp;
  ASSERT_NE(::CreateDirectoryW(Wide(tmp.File("Mon0.ini")).c_str(), nullptr), 0);
  Settings s(tmp.File("Mon0.ini"));
  std::vector<std::string> told;
  s.OnWriteFailure = [&told](const std::string& why) { told.push_back(why); };
  EXPECT_FALSE(s.WriteIniString("CPU", "CPUName", " 0"));
  EXPECT_EQ(told.size(), 1u);
  EXPECT_TRUE(IsFolder(s.IniPath));
  EXPECT_EQ(s.ReadIniString("CPU", "CPUName"), "???");
  EXPECT_EQ(Entries(tmp.path()), kJustTheFile);
}

// Only names a rewrite makes are leftovers; others that begin alike stay.
TEST(WriteOnWindows, LeftoversOfAKilledWriteAreCleared) {
  TempDir tmp;
  const std::string ini = tmp.Write("Mon0.ini", kOld);
  tmp.Write("Mon0.ini.tmp4243.123", "half");
  tmp.Write(settings_detail::TempName("Mon0.ini", 2), "half");
  tmp.Write("Mon0.ini.tmp4242", "not ours");
  tmp.Write("Mon0.ini.tmp-notes", "not ours");
  tmp.Write("Mon0.ini.other", "not ours");
  EXPECT_TRUE(Settings(ini).WriteIniString("CPU", "Clk69", " 2000"));
  std::vector<std::string> expected = kJustTheFile;
  expected.insert(expected.end(), {"Mon0.ini.other", "Mon0.ini.tmp-notes", "Mon0.ini.tmp4242"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(tmp.path()), expected);
}

// Two writers of one folder's file: while one holds the lock for its
// read-modify-write, the other (a process of its own) waits, so neither
// update is lost.
TEST(WriteOnWindows, AWriterWaitsForTheLockAndLosesNothing) {
  TempDir tmp;
  const std::string ini = tmp.Write("Mon0.ini", kOld);
  const HANDLE lock = ::CreateFileW(Wide(ini + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  ASSERT_NE(::LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at), 0);

  // The probe is built beside this executable.
  const std::string probe = ExecutableFolder() + "\\settings_probe.exe";
  std::wstring command = L"\"" + Wide(probe) + L"\" \"" + Wide(ini) + L"\" CPU Clk69 \" 2000\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_NE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi),
            0);
  // A writer that does not wait for the lock is done long before this.
  const DWORD early = ::WaitForSingleObject(pi.hProcess, 1500);
  // The holder's own read-modify-write, as another copy of the program does it.
  const std::string mine = ini::Store(ReadFile(ini), "CPU", "CPUName", " 3");
  const HANDLE out = ::CreateFileW(Wide(ini).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ::WriteFile(out, mine.data(), static_cast<DWORD>(mine.size()), &n, nullptr);
  ::CloseHandle(out);
  ::UnlockFileEx(lock, 0, 1, 0, &at);
  ::CloseHandle(lock);
  EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  DWORD status = 99;
  ::GetExitCodeProcess(pi.hProcess, &status);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  EXPECT_EQ(early, WAIT_TIMEOUT) << "the writer did not wait for the lock";
  EXPECT_EQ(status, 0u);
  Settings s(ini);
  EXPECT_EQ(s.ReadIniInt("CPU", "Clk69", 0), 2000);
  EXPECT_EQ(s.ReadIniInt("CPU", "CPUName", 0), 3);
}

}  // namespace
}  // namespace kakikomi
