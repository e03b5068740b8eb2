// What the verbs of kakikomi-cli share in reading their arguments.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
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

// A base address as the user gives it: hexadecimal after 0x (or 0X), else
// decimal, up to 0xFFFFFFFF; nothing for anything else.
std::optional<uint32_t> ParseAddress(const std::string& text);
// The help of --base, the same on every verb that takes a file.
inline constexpr const char* kBaseHelp =
    "where a raw binary FILE's first byte goes (0x100 or 256); a file in none of the "
    "formats taken (S-record, Intel HEX, ELF, COFF) is refused without it, and a file in one "
    "of them is placed at its own addresses";

// Tells a reason of bad usage on one line and, on a second, the verb's
// --help: the exit status of bad usage. The reason lands in *record too,
// when given.
int VerbUsage(const CLI::App& verb, const std::string& reason, std::string* record = nullptr);

}  // namespace kakikomi::cli
