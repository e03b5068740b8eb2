// One read-modify-write of the settings file, the same on every system: the
// calls it is made of are the system's (file_access_posix.cpp,
// file_access_win32.cpp).
#include "settings/file_access.h"

namespace kakikomi::settings_detail {

bool RewriteFile(const std::string& path,
                 const std::function<std::string(const std::string&)>& edit,
                 const std::function<bool(int ms)>& pause, std::string* why_out) {
  auto fail = [why_out](const std::string& reason) {
    *why_out = reason;
    return false;
  };
  std::string why;
  std::string file;
  // Judged before the lock too: its file lies in the folder the path names,
  // and a planted link on the way must not lead even the lock elsewhere.
  if (!ResolveSettingsPath(path, &file, &why)) return fail(why);

  // Waited for at most kLockWaitMs, in steps, so that nobody can keep a
  // write waiting for ever; a pause that says so ends the wait at once.
  const std::string lock_path = path + ".lock";
  SettingsLock lock(lock_path);
  for (int waited = 0;; waited += kLockStepMs) {
    const SettingsLock::Attempt attempt = lock.TryLock(&why);
    if (attempt == SettingsLock::Attempt::kLocked) break;
    if (attempt == SettingsLock::Attempt::kFailed) return fail(why);
    if (waited >= kLockWaitMs) return fail(lock.HeldTooLong());
    if (!pause) {
      SleepMs(kLockStepMs);
    } else if (!pause(kLockStepMs)) {
      return fail("the wait for the settings lock " + lock_path + " was ended: nothing was stored");
    }
  }

  if (!ResolveSettingsPath(path, &file, &why)) return fail(why);
  FileKeeping keep;
  if (!ExamineTarget(file, &keep, &why)) return fail(why);
  // A file that cannot be read whole is left alone: replacing it with what
  // was read would lose the other settings.
  std::string text;
  if (keep.exists && ReadWholeFile(file, &text, &why) != ReadOutcome::kRead) return fail(why);
  lock.GiveTo(keep);
  ClearLeftovers(FolderOf(file), BaseOf(file));

  const std::string out = edit(text);
  // Written beside the file, then put in its place: a crash leaves the old
  // file or the new one, never half of one. Until it takes what the old one
  // had, the new one is this user's alone.
  std::string tmp, words;
  FileHandle handle = 0;
  bool created = false;
  for (unsigned attempt = 0; !created && attempt < 16; ++attempt) {
    tmp = TempName(file, attempt);
    bool taken = false;
    created = CreateNewFile(tmp, &handle, &taken, &words);
    if (!created && !taken) break;
  }
  if (!created) return fail("cannot write beside " + file + ": " + words);
  if (!FillAndClose(handle, tmp, out, keep, &words) || !PutInPlace(tmp, file, keep, &words)) {
    RemoveFile(tmp);
    return fail("cannot write " + file + ": " + words);
  }
  return true;
}

}  // namespace kakikomi::settings_detail
