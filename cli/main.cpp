// kakikomi-cli: the writes of the desktop program, from a terminal or a script.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/verb_args.h"
#include "cli/verbs.h"
#include "cmdline/command_line.h"

namespace {

const char kDescription[] =
    "Writes programs into the flash memory of H8/3048F, H8/3052F, H8/3067F and\n"
    "H8/3069F microcontrollers through their boot mode.";

const char kFooter[] =
    "verbs:\n"
    "  write   write a program file into the chip's flash memory\n"
    "  erase   erase the chip's flash memory\n"
    "  image   load a program file as a write would and show what would be sent\n"
    "\n"
    "A program file is S-records, Intel HEX, ELF or COFF, told by its content, or a\n"
    "raw binary placed at --base.\n"
    "  ports   list the serial devices, the COMn each stands for and who holds it\n"
    "\n"
    "--dir may come before the verb or after it.\n"
    "'kakikomi-cli VERB --help' tells more of each verb.";

// Out of memory: a message and the status of an internal error, never an
// abort. The handler runs where new fails, so a failure inside a noexcept
// path, where no exception would reach main, ends the same way.
[[noreturn]] void OutOfMemory() {
  static const char kMessage[] = "kakikomi-cli: out of memory\n";
  // stderr is unbuffered: the write takes no memory.
  std::fwrite(kMessage, 1, sizeof kMessage - 1, stderr);
  std::_Exit(kakikomi::cli::kExitSoftware);
}

int BadUsage(const std::string& reason) {
  std::fprintf(stderr, "kakikomi-cli: %s\nsee 'kakikomi-cli --help'\n", reason.c_str());
  return kakikomi::cli::kExitUsage;
}

int Run(const std::vector<std::string>& args);

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
  try {
    return Run(kakikomi::cli::SetUpConsole(argc, argv));
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
}

namespace {

int Run(const std::vector<std::string>& args) {
  using kakikomi::cmdline::Result;
  CLI::App app(kDescription, "kakikomi-cli");
  kakikomi::cmdline::SetUp(app, "kakikomi-cli", true, "VERB [ARGS]");
  std::optional<std::string> dir;
  app.add_option("--dir", dir, kakikomi::cli::DirHelp())->type_name("FOLDER");
  app.footer(kFooter);
  // The verb and all after it are the verb's to read.
  app.prefix_command();
  const Result r = kakikomi::cmdline::Parse(app, args);
  if (r.kind == Result::Kind::kPrint) {
    std::fputs(r.text.c_str(), stdout);
    return kakikomi::cli::kExitOk;
  }
  if (r.kind == Result::Kind::kError) return BadUsage(r.text);

  std::vector<std::string> rest = app.remaining();
  if (rest.empty()) {
    std::fputs(kakikomi::cmdline::Help(app).c_str(), stderr);
    return kakikomi::cli::kExitUsage;
  }
  const std::string verb = rest[0];
  // A prefix command stops at the first word it does not know, dashed or not.
  if (verb.size() > 1 && verb[0] == '-') return BadUsage("unknown option '" + verb + "'");
  if (verb == "help") {
    std::fputs(kakikomi::cmdline::Help(app).c_str(), stdout);
    return kakikomi::cli::kExitOk;
  }
  if (verb == "image") return kakikomi::cli::RunImage(rest, dir.value_or(""));
  if (verb == "write" || verb == "erase") return kakikomi::cli::RunWrite(rest, dir.value_or(""));
  if (verb == "ports") return kakikomi::cli::RunPorts(rest, dir.value_or(""));
  return BadUsage("unknown verb '" + verb + "'");
}

}  // namespace
