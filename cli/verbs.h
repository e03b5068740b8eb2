#pragma once

#include <string>
#include <vector>

namespace kakikomi::cli {

// Exit statuses of kakikomi-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitDataErr = 65;
inline constexpr int kExitUnavailable = 69;
inline constexpr int kExitSoftware = 70;

// args[0] is the verb's name; the program folder option --dir has been taken
// out already and is given as dir (empty when absent).
int RunImage(std::vector<std::string> args, const std::string& dir);
int RunWrite(std::vector<std::string> args, const std::string& dir);

}  // namespace kakikomi::cli
