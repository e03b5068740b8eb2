// Starts a program of the benchmarks' real-time runs (the simulator, the
// command line), its stdout on out_fd when that is not negative; and runs
// one real-time write with them.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace kakikomi::bench {

inline pid_t Spawn(const std::vector<std::string>& args, int out_fd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

struct RealRun {
  double wall = 0, user = 0, sys = 0;  // seconds of the command line's write
  long long from_host = 0;             // bytes the board took, from its summary
  int status = -1;                     // the write's exit status; -1 when it never ran
};

// Starts the simulator (sim: its whole command), waits for its READY, runs
// the command line's write (cli: its whole command) with its stdout on
// /dev/null and measures it, then stops the simulator and reads its summary.
inline RealRun RealWrite(const std::vector<std::string>& sim, const std::vector<std::string>& cli) {
  RealRun r;
  int p[2];
  if (pipe(p) != 0) return r;
  const pid_t board = Spawn(sim, p[1]);
  close(p[1]);
  std::string line;
  char ch;
  while (read(p[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
  if (line.rfind("READY", 0) == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t write = Spawn(cli, devnull);
    int st = 0;
    rusage ru{};
    wait4(write, &st, 0, &ru);
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.user = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6;
    r.sys = ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    close(devnull);
  }
  kill(board, SIGTERM);
  waitpid(board, nullptr, 0);
  std::string summary;
  while (read(p[0], &ch, 1) == 1) summary.push_back(ch);
  close(p[0]);
  const auto at = summary.find(" bytes from the host");
  if (at != std::string::npos && at > 0) {
    const auto from = summary.rfind(' ', at - 1);
    if (from != std::string::npos) r.from_host = std::atoll(summary.c_str() + from + 1);
  }
  return r;
}

}  // namespace kakikomi::bench
