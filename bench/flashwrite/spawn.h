// Starts a program of the benchmarks' real-time runs (the simulator, the
// command line), its stdout on out_fd when that is not negative.
#pragma once

#include <spawn.h>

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

}  // namespace kakikomi::bench
