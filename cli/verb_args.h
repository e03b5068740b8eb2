// What the verbs of kakikomi-cli share in reading their arguments.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kakikomi::cli {

// The help of the program folder option, before the verb or after it.
std::string DirHelp();

// Reads a verb's arguments (args[0] is the verb's name) into the options
// declared on verb, which is named "kakikomi-cli VERB". A --dir after the
// verb lands in *dir, which holds the one given before it (empty: none);
// both at once is the same option twice. Gives the exit status to end with
// at once, the help or the reason printed; nothing when the verb is to run.
// The reason of bad usage lands in *usage_reason too, when given.
std::optional<int> ParseVerbArgs(CLI::App& verb, const std::vector<std::string>& args,
                                 std::string* dir, std::string* usage_reason = nullptr);

// Tells a reason of bad usage on one line and, on a second, the verb's
// --help: the exit status of bad usage. The reason lands in *record too,
// when given.
int VerbUsage(const CLI::App& verb, const std::string& reason, std::string* record = nullptr);

}  // namespace kakikomi::cli
