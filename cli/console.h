// What the command line needs of the system it runs on: the terminal, the
// ends asked from outside (Ctrl-C, the terminal closing, a request to
// terminate). A POSIX and a Win32 form.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kakikomi {
class StopSignal;
}  // namespace kakikomi

namespace kakikomi::cli {

// Made once at the start of main: on Windows the console shows UTF-8 (the
// messages are Japanese) until the program ends, and the arguments are
// taken as the system has them, in UTF-8. Elsewhere the arguments as given.
std::vector<std::string> SetUpConsole(int argc, char** argv);

// An end asked from outside, by the number of its POSIX signal, so a
// script sees the same status on every system (128 + n): 2 Ctrl-C (a
// console's Ctrl-Break too), 1 the terminal or console window closing, 15
// a request to terminate (on Windows: log-off or shut-down).
inline constexpr int kEndInterrupt = 2;
inline constexpr int kEndHangUp = 1;
inline constexpr int kEndTerminate = 15;

// While it lives the three ends are caught rather than ending the program
// at once, and the terminal's changes of size are noted. On Windows a
// console that closes waits for the watch to go (at most the few seconds
// the system allows), so the write can close the port first.
class EndWatch {
 public:
  // stop, when given, is asked for at the end caught, so the write's waits
  // end at once.
  explicit EndWatch(StopSignal* stop = nullptr);
  ~EndWatch();
  EndWatch(const EndWatch&) = delete;
  EndWatch& operator=(const EndWatch&) = delete;
};

// The end caught since the program started, 0 for none.
int CaughtEnd();
// "SIGINT", "SIGHUP", "SIGTERM" for the JSON; the words of the message.
const char* EndSignalName(int end);
const char* EndWords(int end);
// True once after the terminal's size changed.
bool TakeResized();

bool StderrIsTerminal();
// Waits for a line on stdin (Enter); false at the end of input or once an
// end was caught.
bool WaitForEnter();
// The width of the terminal behind stderr, or fallback when there is none.
int StderrColumns(int fallback = 80);

// The path a UTF-8 name stands for; a plain std::string would be read in
// the ANSI code page on Windows.
inline std::filesystem::path Utf8Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Where the program folder is when the executable's own cannot be
// written, as the help tells it.
extern const char kUserFolderWords[];

}  // namespace kakikomi::cli
