// kakikomi-cli and kakikomi-sim as child processes of a test: their stdin,
// stdout and stderr on pipes, the simulator serving a pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "images/image.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace kakikomi::e2e {

struct Result {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// Starts args[0] with stdin, stdout and stderr on the given descriptors,
// closing the ones in `close_in_child` there; -1 when it could not start.
inline pid_t SpawnWith(const std::vector<std::string>& args, int in, int out, int err,
                       const std::vector<int>& close_in_child) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in >= 0) posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  posix_spawn_file_actions_adddup2(&fa, err, 2);
  for (int fd : close_in_child) posix_spawn_file_actions_addclose(&fa, fd);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

inline Child Spawn(const std::vector<std::string>& args) {
  int i[2], o[2], e[2];
  if (pipe(i) != 0 || pipe(o) != 0 || pipe(e) != 0) return {};
  Child c;
  c.pid = SpawnWith(args, i[0], o[1], e[1], {i[1], o[0], e[0]});
  for (int fd : {i[0], o[1], e[1]}) close(fd);
  c.in = i[1];
  c.out = o[0];
  c.err = e[0];
  return c;
}

// Starts args[0] with stderr on a terminal of the test's, columns wide and
// rows high, and stdout on a pipe. The child's err is the terminal's master:
// what the terminal shows, at its end EIO.
inline Child SpawnOnTerminal(const std::vector<std::string>& args, int columns, int rows = 24) {
  Child c;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return c;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master, TIOCSWINSZ, &ws);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  int out[2];
  if (slave < 0 || pipe(out) != 0) return c;
  c.pid = SpawnWith(args, -1, out[1], slave, {out[0], master});
  close(out[1]);
  close(slave);
  c.out = out[0];
  c.err = master;
  return c;
}

// Gives the terminal of a child SpawnOnTerminal started another width.
inline void ResizeTerminal(const Child& c, int columns, int rows = 24) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(c.err, TIOCSWINSZ, &ws);
}

// One line from fd (without its end), waiting at most timeout_ms.
inline std::string ReadLine(int fd, int timeout_ms) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char ch;
    if (read(fd, &ch, 1) != 1 || ch == '\n') break;
    line.push_back(ch);
  }
  return line;
}

// Reads the pipes still open until the child closes them, then reaps it.
// watch, when given, sees what stderr holds so far after each read of it,
// and may act on the child (a signal, a resize) meanwhile.
inline Result Finish(Child c, int timeout_ms = 60000,
                     const std::function<void(const std::string& err)>& watch = {}) {
  Result r;
  if (c.in >= 0) close(c.in);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
  int open_fds = (c.out >= 0) + (c.err >= 0);
  while (open_fds > 0 && std::chrono::steady_clock::now() < end) {
    if (poll(fds, 2, 200) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
        if (i == 1 && watch) watch(r.err);
      }
    }
  }
  if (open_fds > 0) kill(c.pid, SIGKILL);
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int st = 0;
  waitpid(c.pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

// kakikomi-sim serving a pty at its --link; ready once it printed READY.
// It ends by itself after a write or is ended when stopped, so a test that
// starts one per write works whether it serves one write or many.
class Sim {
 public:
  explicit Sim(std::vector<std::string> args) {
    args.insert(args.begin(), KAKIKOMI_SIM);
    child_ = Spawn(args);
    close(child_.in);
    child_.in = -1;
    first_line_ = ReadLine(child_.out, 10000);
    ready_ = first_line_.rfind("READY ", 0) == 0;
  }
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;
  bool ready() const { return ready_; }
  const std::string& first_line() const { return first_line_; }
  // Waits up to wait_ms for it to end by itself, then asks it to.
  Result Stop(int wait_ms) {
    if (stopped_) return {};
    stopped_ = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    int st = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(child_.pid, &st, WNOHANG) == child_.pid) {
        Result r;
        char buf[4096];
        for (ssize_t n; (n = read(child_.out, buf, sizeof buf)) > 0;) {
          r.out.append(buf, static_cast<std::size_t>(n));
        }
        close(child_.out);
        close(child_.err);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return r;
      }
      usleep(20000);
    }
    kill(child_.pid, SIGTERM);
    return Finish(child_, 5000);
  }
  ~Sim() { Stop(0); }

 private:
  Child child_;
  bool ready_ = false;
  bool stopped_ = false;
  std::string first_line_;
};

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The example program the end-to-end writes send.
inline const std::string kBlink = std::string(KAKIKOMI_FIXTURES) + "/h8prog/blink.mot";

// Whether a 512 KB board's flash, as the simulator wrote it out, holds the
// image the file loads to.
inline bool FlashHolds(const std::string& flash_file, const std::string& image) {
  ImageState expected;
  if (!SetRomImage(expected, image).ok) return false;
  const std::string flash = Slurp(flash_file);
  return flash.size() == 512 * 1024 &&
         std::equal(flash.begin(), flash.end(), expected.ImageBuffer.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// A program folder that holds the writer programs.
struct Folder {
  Folder() { kakikomi::test::CopyStandInWriters(path); }
  kakikomi::test::TempDir temp{"e2e-cli"};
  const std::filesystem::path path = temp.path();
};

}  // namespace kakikomi::e2e
