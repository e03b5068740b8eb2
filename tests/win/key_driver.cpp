// Drives kakikomi.exe as a user at the keyboard does, for the end-to-end
// run of scripts/test-windows: it waits until the box or window a step
// expects is up (by its caption and text), brings it to the front and
// presses keys through the system's input queue. Waiting for what is on
// screen, not for a fixed time, keeps a slow machine from sending a key to
// the wrong box.
//
//   win_key_driver box TEXT KEY...      a box whose text holds TEXT: press the keys, wait until it
//   is gone win_key_driver window CAPTION KEY... a window captioned CAPTION: the same (no key: wait
//   for it) win_key_driver type CAPTION TEXT     type TEXT into the window captioned CAPTION (its
//   focused control) win_key_driver see TEXT              wait for a box whose text holds TEXT,
//   press nothing win_key_driver list                  print the visible top-level windows
//
// Keys: Return, Escape, Space, Tab, Up, Down or a letter, after alt+ or shift+. The wait ends after
// KAKIKOMI_DRIVER_WAIT seconds (default 60) with exit 2 and the list of
// windows, so a run that went another way says where it stands.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring Wide(const char* s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  return w;
}

std::string Utf8(const std::wstring& w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring TextOf(HWND h) {
  wchar_t buf[2048];
  const int n = GetWindowTextW(h, buf, 2048);
  return std::wstring(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

std::wstring ClassOf(HWND h) {
  wchar_t buf[128];
  const int n = GetClassNameW(h, buf, 128);
  return std::wstring(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

// A message box's words: the text of its static controls, joined.
std::wstring BoxText(HWND box) {
  std::wstring all;
  for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    if (ClassOf(c) != L"Static") continue;
    const std::wstring t = TextOf(c);
    if (t.empty()) continue;
    if (!all.empty()) all += L" | ";
    all += t;
  }
  return all;
}

struct Shown {
  HWND hwnd;
  std::wstring cls, caption, text;
};

std::vector<Shown> Windows() {
  std::vector<Shown> out;
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        if (!IsWindowVisible(h)) return TRUE;
        auto* v = reinterpret_cast<std::vector<Shown>*>(p);
        Shown s{h, ClassOf(h), TextOf(h), {}};
        if (s.cls == L"#32770") s.text = BoxText(h);
        v->push_back(std::move(s));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

void List() {
  for (const Shown& s : Windows()) {
    std::printf("  [%s] \"%s\" %s\n", Utf8(s.cls).c_str(), Utf8(s.caption).c_str(),
                Utf8(s.text).c_str());
  }
  std::fflush(stdout);
}

double WaitLimit() {
  const char* v = std::getenv("KAKIKOMI_DRIVER_WAIT");
  const double s = v != nullptr ? std::atof(v) : 0;
  return s > 0 ? s : 60;
}

enum class By { BoxText, Caption };

HWND Find(By by, const std::wstring& what) {
  for (const Shown& s : Windows()) {
    if (by == By::BoxText && s.cls == L"#32770" && s.text.find(what) != std::wstring::npos) {
      return s.hwnd;
    }
    if (by == By::Caption && s.caption == what) return s.hwnd;
  }
  return nullptr;
}

HWND WaitFor(By by, const std::wstring& what) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(WaitLimit());
  while (std::chrono::steady_clock::now() < end) {
    // A window under a modal box is disabled: its keys would be lost.
    if (HWND h = Find(by, what); h != nullptr && IsWindowEnabled(h)) {
      // A box is drawn and takes its focus just after it shows.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (IsWindow(h) && IsWindowVisible(h) && IsWindowEnabled(h)) return h;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf("win_key_driver: no window with \"%s\" came; on screen:\n", Utf8(what).c_str());
  List();
  return nullptr;
}

bool Front(HWND h) {
  for (int i = 0; i < 20; ++i) {
    SetForegroundWindow(h);
    if (GetForegroundWindow() == h) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void Press(WORD vk, const std::vector<WORD>& held) {
  std::vector<INPUT> in;
  auto key = [&](WORD k, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(k, MAPVK_VK_TO_VSC));
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    in.push_back(i);
  };
  for (WORD m : held) key(m, false);
  key(vk, false);
  key(vk, true);
  for (auto m = held.rbegin(); m != held.rend(); ++m) key(*m, true);
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// "Return", "shift+Tab", "alt+c", "Down"...
bool PressNamed(std::string name) {
  std::vector<WORD> held;
  for (;;) {
    if (name.rfind("alt+", 0) == 0) {
      held.push_back(VK_MENU);
      name.erase(0, 4);
    } else if (name.rfind("shift+", 0) == 0) {
      held.push_back(VK_SHIFT);
      name.erase(0, 6);
    } else {
      break;
    }
  }
  static const struct {
    const char* name;
    WORD vk;
  } kNamed[] = {{"Return", VK_RETURN}, {"Escape", VK_ESCAPE}, {"Space", VK_SPACE},
                {"Tab", VK_TAB},       {"Down", VK_DOWN},     {"Up", VK_UP}};
  for (const auto& k : kNamed) {
    if (name == k.name) return Press(k.vk, held), true;
  }
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
    return Press(static_cast<WORD>('A' + (name[0] - 'a')), held), true;
  }
  std::printf("win_key_driver: no key named %s\n", name.c_str());
  return false;
}

void Type(const std::wstring& text) {
  std::vector<INPUT> in;
  for (wchar_t c : text) {
    for (bool up : {false, true}) {
      INPUT i{};
      i.type = INPUT_KEYBOARD;
      i.ki.wScan = c;
      i.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
      in.push_back(i);
    }
  }
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

int Keys(By by, const char* what, int argc, char** argv, int first) {
  const std::wstring w = Wide(what);
  HWND h = WaitFor(by, w);
  if (h == nullptr) return 2;
  std::printf("win_key_driver: \"%s\" %s\n", Utf8(TextOf(h)).c_str(),
              Utf8(by == By::BoxText ? BoxText(h) : std::wstring()).c_str());
  std::fflush(stdout);
  if (!Front(h)) {
    std::printf("win_key_driver: \"%s\" would not come to the front\n", what);
    return 2;
  }
  for (int i = first; i < argc; ++i) {
    if (!PressNamed(argv[i])) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (by == By::Caption) return 0;
  // The box must go with the key: one that stays means the key went elsewhere.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (!IsWindow(h) || !IsWindowVisible(h)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf("win_key_driver: the box stayed after the keys\n");
  List();
  return 3;
}

}  // namespace

int main() {
  // The words to wait for are Japanese: taken from the wide command line,
  // whatever the console's code page.
  int argc = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8(wargv[i]));
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  char** argv = argp.data();
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "list") return List(), 0;
  if ((verb == "box" && argc >= 4) || (verb == "window" && argc >= 3)) {
    return Keys(verb == "box" ? By::BoxText : By::Caption, argv[2], argc, argv, 3);
  }
  if (verb == "see" && argc == 3) {
    HWND h = WaitFor(By::BoxText, Wide(argv[2]));
    if (h == nullptr) return 2;
    std::printf("win_key_driver: \"%s\" %s\n", Utf8(TextOf(h)).c_str(), Utf8(BoxText(h)).c_str());
    return 0;
  }
  if (verb == "type" && argc == 4) {
    HWND h = WaitFor(By::Caption, Wide(argv[2]));
    if (h == nullptr || !Front(h)) return 2;
    Type(Wide(argv[3]));
    return 0;
  }
  std::fprintf(stderr,
               "usage: win_key_driver box TEXT KEY... | window CAPTION KEY... | type CAPTION "
               "TEXT | see TEXT | list\n");
  return 64;
}
