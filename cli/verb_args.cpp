/*
 * Reads what the verbs have in common on their command lines: the --dir option, base addresses and
 * the report of bad usage. ParseVerbArgs adds --dir to the verb's own options, parses, and sends
 * both parse errors and a doubled --dir through VerbUsage, so that they look alike and end with
 * the same status.
 */
#include "cli/verb_args.h"

#include <cstdio>

#include "cli/console.h"
#include "cli/verbs.h"
#include "cmdline/command_line.h"

namespace kakikomi::cli {

std::string DirHelp() {
  return std::string(
             "the program folder (Mon0.ini and the writer files RAMWR48.MOT, RAMWR52.MOT, "
             "RAMWR67.MOT); default: the program's own folder when it can be written, else ") +
         kUserFolderWords;
}

std::optional<int> ParseVerbArgs(CLI::App& verb, const std::vector<std::string>& args,
                                 std::string* dir, std::string* usage_reason) {
  // Optional, so that a --dir that was not given can be told from one given an empty value.
  std::optional<std::string> after;
  verb.add_option("--dir", after, DirHelp())->type_name("FOLDER");
  cmdline::Result r = cmdline::Parse(verb, args);
  if (r.kind == cmdline::Result::Kind::kRun && after) {
    if (!dir->empty()) {
      // Made into a parse error so that the switch below reports it like the others; *dir keeps
      // the folder given before the verb.
      r = {cmdline::Result::Kind::kError, "--dir given more than once"};
    } else {
      *dir = *after;
    }
  }
  switch (r.kind) {
    case cmdline::Result::Kind::kRun:
      return std::nullopt;
    case cmdline::Result::Kind::kPrint:
      std::fputs(r.text.c_str(), stdout);
      return kExitOk;
    case cmdline::Result::Kind::kError:
      break;
  }
  return VerbUsage(verb, r.text, usage_reason);
}

std::optional<uint32_t> ParseAddress(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // Ten digits hold the largest decimal value, 4294967295, and even ten hexadecimal ones stay
  // below 2^40, so value cannot overflow before the range check. Leading zeros count as digits
  // too.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (const char c : digits) {
    // Stays -1 for a character that is no digit of the base, such as the x of a bare "0x", which
    // is too short to count as hexadecimal.
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(value);
}

int VerbUsage(const CLI::App& verb, const std::string& reason, std::string* record) {
  if (record != nullptr) *record = reason;
  // The reason and where the options are told: a whole help under it would
  // push the reason off the screen.
  std::fprintf(stderr, "%s: %s\nsee '%s --help'\n", verb.get_name().c_str(), reason.c_str(),
               verb.get_name().c_str());
  return kExitUsage;
}

}  // namespace kakikomi::cli
