// The rules every program of kakikomi reads its command line by, so that the
// desktop program, kakikomi-cli and kakikomi-sim cannot drift apart:
//  - "--x v" and "--x=v" alike; "--x=", "--x ''" and "--x --y" give --x no
//    value and are refused;
//  - a single-value option given twice is refused (flags may repeat, and
//    options meant to repeat, such as --fault, say so);
//  - an unknown option is refused by name, never read as a value;
//  - -h/--help prints the generated help, --version the project version.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kakikomi::cmdline {

// The project's version, from CMake.
std::string_view Version();

// Gives app the rules above. program names it in the version line;
// usage_tail follows the generated usage line ("VERB [ARGS]" for a program
// that hands the rest of its line to a verb). with_version adds --version.
void SetUp(CLI::App& app, const std::string& program, bool with_version,
           const std::string& usage_tail = "");

// What reading a command line came to.
struct Result {
  enum class Kind {
    kRun,    // go on with what the options say
    kPrint,  // print text on stdout and end with success (--help, --version)
    kError,  // text is the reason; print it with Help() and end with bad usage
  };
  Kind kind = Kind::kRun;
  std::string text;
};

// Parses args (args[0] is the program's or the verb's name, not read).
Result Parse(CLI::App& app, const std::vector<std::string>& args);

// The generated help of app.
std::string Help(const CLI::App& app);

}  // namespace kakikomi::cmdline
