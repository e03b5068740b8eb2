/*
 * Turns the arguments of a write or erase command into a WriteOptions, or into the exit status to
 * end with. ParseWriteOptions settles the verb first, has two functions declare the options on a
 * CLI::App, lets ParseVerbArgs fill the variables bound to them, and then has ReadTyped convert
 * and check what was typed. Values that need no conversion land in WriteOptions directly; the
 * others wait as text in TypedOptions. Both structs are bound by reference, so they must stay in
 * place until parsing is over. The erase flag has to be set before anything is declared, since it
 * picks the help texts and decides which options exist.
 */
#include "cli/write_options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdlib>

#include "cli/outcome_hints.h"
#include "cli/verb_args.h"
#include "cmdline/command_line.h"
#include "flashwrite/values.h"

namespace kakikomi::cli {

namespace {

const char kDescription[] =
    "Writes FILE into the flash memory of the chip, which must be in boot mode and\n"
    "reset. FILE is S-records, Intel HEX, ELF or COFF, told by its content, or a raw\n"
    "binary placed at --base. FILE defaults to the file of the last write (FLASHFileName\n"
    "in Mon0.ini). The write reads Mon0.ini but changes nothing in it: the stored\n"
    "file, chip, clock, port and serial settings stay as the desktop program left\n"
    "them, unless --save is given.";

const char kEraseDescription[] =
    "Erases the flash memory of the chip, which must be in boot mode and reset: every\n"
    "byte of it is left 0xFF. The 3052F's and 3067F's writer programs erase it at\n"
    "their write command and are told that no block follows; the 3048F's erases it\n"
    "too and is sent one byte of 0xFF, which leaves the byte erased; the 3069F's boot\n"
    "program erases it as it enters programming, then its blank check tells whether\n"
    "the flash is blank. No file is taken, and Mon0.ini is read but not changed.";

const char kEraseFooterHead[] =
    "The outcome's message (消去が成功しました。 once erased) goes to stdout, with an\n"
    "English line after it and a hint of what to check when the erase failed.\n";

// Differs from kUnusedWords in two ways: --verify is not declared for an erase, and --fast has an
// effect on an erase only for the 3069F, as no blocks are sent whose echoes could be run ahead of.
const char kEraseUnusedWords[] =
    "An option the chip has no use for (--clock, --rate, --max-rate or --fast for a\n"
    "chip other than the 3069F) is warned of and left out.\n";

const char kUnusedWords[] =
    "An option the chip has no use for (--clock, --rate, --max-rate or --verify for\n"
    "a chip other than the 3069F, --fast for the 3048F) is warned of and left out.\n";

// The footer is this head, the unused-option words and the exit status text joined without
// separators, so each piece has to end in its own newline.
const char kFooterHead[] =
    "The outcome's message goes to stdout, with an English line after it and a hint\n"
    "of what to check when the write failed.\n";

}  // namespace

namespace {

// The options as typed, before they are read into WriteOptions.
struct TypedOptions {
  // Optional, so that an option not typed differs from one typed with an empty value: ReadTyped
  // leaves the matching field of WriteOptions unset, and the default or the stored setting can
  // still decide.
  std::optional<std::string> cpu, clock, rate, max_rate, verify, base;
  // Two flags rather than one value, so that ReadTyped can tell "neither given" from "both given".
  bool fast = false, no_fast = false;
};

// The chip and the line: --cpu, the ports, --repeat, the clock and fast mode.
void DeclareChipAndLine(CLI::App& verb, WriteOptions& o, TypedOptions& raw) {
  // Taken as plain text here; ReadTyped looks the name up after parsing, so an unknown chip is
  // reported with the other bad values.
  verb.add_option("--cpu", raw.cpu,
                  "the chip: 3048F, 3052F, 3067F or 3069F; default: the one chosen last "
                  "(CPUName in Mon0.ini)")
      ->type_name("CHIP");
  const std::string done = o.erase ? "erased" : "written";
  // An option bound to a vector would by default take every word that follows it. With
  // allow_extra_args(false) each -p takes one, so in "-p COM1 prog.mot" the second word is left
  // for FILE; a second board needs a second -p.
  verb.add_option("-p,--port", o.ports,
                  "open DEVICE instead of the one the port settings name; COM1, COM2 or COM3: "
                  "the device that port stands for ('kakikomi-cli ports' lists them); given "
                  "more than once, a board on each port is " +
                      done + ", side by side")
      ->type_name("DEVICE")
      ->allow_extra_args(false);
  verb.add_flag("--repeat", o.repeat,
                std::string("after each round, wait for Enter (the next boards in boot mode and "
                            "reset) and ") +
                    (o.erase ? "erase" : "write") +
                    " them again; Ctrl-C or the end of input ends with a summary of the rounds");
  verb.add_option("--clock", raw.clock,
                  "3069F: the target's clock, 10 to 25 MHz; default: the stored clock (25 MHz "
                  "at first, told before the write)")
      ->type_name("MHZ");
  verb.add_flag("--fast", raw.fast,
                o.erase ? "3069F: the fast dialogue, its line raised to the highest of 230400, "
                          "153600, 115200, 76800, 57600 and 38400 bit/s up to --max-rate that the "
                          "clock makes; default: the stored setting (Fast in [Write])"
                        : "fast writes: the 3069F raises the line to the highest of 230400, "
                          "153600, 115200, 76800, 57600 and 38400 bit/s up to --max-rate that the "
                          "clock makes and takes each answer as it comes; the 3052F and 3067F "
                          "send a block's data ahead of their echoes; default: the stored "
                          "setting (Fast in [Write])");
  verb.add_flag("--no-fast", raw.no_fast,
                "the standard dialogue (the default unless fast writes are stored)");
  verb.add_option("--rate", raw.rate,
                  "3069F: fast mode at this bit rate: a multiple of 100 the clock makes within "
                  "2 %")
      ->type_name("BPS");
  verb.add_option("--max-rate", raw.max_rate,
                  "3069F: the highest bit rate fast mode picks by itself (default 115200); "
                  "raise it when the adapter and cable carry more")
      ->type_name("BPS");
}

// The check, what is told and stored, the file's reading, and the file.
void DeclareTheRest(CLI::App& verb, WriteOptions& o, TypedOptions& raw) {
  // For an erase, --verify, --save, --base, --ignore-checksums and FILE are not declared at all,
  // so their fields in WriteOptions keep their defaults.
  if (!o.erase) {
    // IsMember limits the text to these three words while parsing. ReadTyped relies on that: it
    // takes whatever is neither "sum" nor "read" as none, so a word added here needs a case there
    // too.
    verb.add_option("--verify", raw.verify,
                    "3069F: after the write, compare the boot program's sum of the flash with the "
                    "image's (sum), read back every written block (read), or neither (none); "
                    "default: sum, or none when Verify in [Write] is 0; a check named here that "
                    "could not run ends with exit status 81")
        ->type_name("HOW")
        ->check(CLI::IsMember({"sum", "read", "none"}));
  }
  verb.add_flag("-q,--quiet", o.quiet,
                o.erase ? "no progress on stderr"
                        : "no progress on stderr, only the outcome and one line for the 3069F's "
                          "check; the file's warnings are still told");
  verb.add_flag("--trace", o.trace, "every byte sent and received on stderr, with a time stamp");
  if (!o.erase) {
    verb.add_flag("--save", o.save,
                  "store in Mon0.ini what a later bare write needs to do the same: the chip, "
                  "the file once it has loaded, the clock of --clock, and the port of --port "
                  "once it has opened");
    verb.add_option("--base", raw.base, kBaseHelp)->type_name("ADDR");
    verb.add_flag("--ignore-checksums", o.ignore_checksums,
                  "write records whose checksum is wrong, each told as a warning; without it "
                  "such a file is refused");
  }
  verb.add_flag("--json", o.json,
                "JSON Lines on stdout, one object per event (started, rate, clock, inquiry, "
                "question, block, skipped, warning, verify, outcome, ended, error; round, summary "
                "with several ports; the man page "
                "tells their fields); nothing else goes there");
  if (!o.erase) {
    // A name without dashes makes this a positional argument. It is not marked as required, so a
    // bare write parses and leaves o.file empty for the stored file name to be used.
    verb.add_option("FILE", o.file,
                    "the file to write: S-records, Intel HEX, ELF or COFF, told by its content, or "
                    "a raw binary with --base")
        ->type_name("");
  }
  verb.footer(std::string(o.erase ? kEraseFooterHead : kFooterHead) +
              (o.erase ? kEraseUnusedWords : kUnusedWords) + ExitStatusText());
}

// Reads the typed values into o; the reason when one is bad usage.
std::optional<std::string> ReadTyped(const TypedOptions& raw, WriteOptions& o) {
  // The checks run in a fixed order and the first failure is the one reason told. By then o may be
  // partly filled, which does no harm because ParseWriteOptions drops it when a reason comes back.
  if (raw.fast && raw.no_fast) return std::string("--fast and --no-fast exclude each other");
  // With neither flag given, o.fast stays empty, which is how the stored setting gets its say.
  if (raw.fast) o.fast = true;
  if (raw.no_fast) o.fast = false;
  // A bit rate as a whole number of bit/s, or nothing.
  const auto bit_rate = [](const std::string& text) -> std::optional<uint32_t> {
    char* end = nullptr;
    const unsigned long bps = std::strtoul(text.c_str(), &end, 10);
    // strtoul skips leading blanks and accepts a sign, so the first character must be a digit: "
    // 57600" and "+57600" are refused. The test of *end refuses trailing text such as "57600bps".
    // A number too large for strtoul comes back as its maximum and fails the upper limit.
    if (text.empty() || *end != '\0' || bps == 0 || bps > 4000000 || !std::isdigit(text[0])) {
      return std::nullopt;
    }
    // The limit of 4000000 just checked keeps the narrowing from losing anything.
    return static_cast<uint32_t>(bps);
  };
  if (raw.rate) {
    // Only --rate conflicts with --no-fast. --rate alone leaves o.fast unset, so code that reads
    // the options must look at o.rate as well to know that fast mode was asked for.
    if (raw.no_fast) return std::string("--rate is for fast mode, not --no-fast");
    // Fast mode at that rate, for the chip that has it.
    o.rate = bit_rate(*raw.rate);
    if (!o.rate) {
      return std::string("--rate needs a bit rate such as 57600, not '" + *raw.rate + "'");
    }
  }
  if (raw.max_rate) {
    // Accepted beside --no-fast too, as it only caps what fast mode would pick by itself.
    o.max_rate = bit_rate(*raw.max_rate);
    if (!o.max_rate) {
      return std::string("--max-rate needs a bit rate such as 115200, not '" + *raw.max_rate + "'");
    }
  }
  if (raw.clock) {
    o.clock = ParseClockEntry(*raw.clock);
    // The value is in hundredths of a MHz, so 1000 and 2500 stand for 10 and 25 MHz. Both ends are
    // allowed; 999 and 2501 are refused.
    if (*o.clock < 1000 || *o.clock > 2500) {
      return std::string("--clock " + *raw.clock +
                         ": ｸﾛｯｸは10～25MHzにしてください。 (10 to 25 MHz)");
    }
  }
  if (raw.base) {
    o.base = ParseAddress(*raw.base);
    // Tests whether there is a value, not whether it is zero: address 0 is a valid base.
    if (!o.base) {
      return std::string("--base needs an address such as 0x100 or 256, not '" + *raw.base + "'");
    }
  }
  if (raw.verify) {
    o.verify = *raw.verify == "sum"    ? Verify::Sum
               : *raw.verify == "read" ? Verify::Read
                                       : Verify::None;
  }
  if (raw.cpu) {
    Chip chip{};
    // o.chip is set only once the name is recognised, so a chip present in WriteOptions is one
    // ChipFromText knew.
    if (!ChipFromText(*raw.cpu, &chip)) return std::string("unknown chip '" + *raw.cpu + "'");
    o.chip = chip;
  }
  return std::nullopt;
}

}  // namespace

std::variant<WriteOptions, int> ParseWriteOptions(const std::vector<std::string>& args,
                                                  std::string* dir, std::string* usage_reason) {
  WriteOptions o;
  // Read straight from args, ahead of the parser, because the descriptions and the declarations
  // below depend on it. An empty list counts as a write.
  o.erase = !args.empty() && args[0] == "erase";
  CLI::App verb(o.erase ? kEraseDescription : kDescription,
                o.erase ? "kakikomi-cli erase" : "kakikomi-cli write");
  cmdline::SetUp(verb, "kakikomi-cli", true);
  TypedOptions raw;
  DeclareChipAndLine(verb, o, raw);
  DeclareTheRest(verb, o, raw);
  // A status here means the run ends at once, after the help or after bad usage already told. It
  // must be looked at before ReadTyped, which would otherwise read values from a parse that did
  // not complete.
  if (const std::optional<int> status = ParseVerbArgs(verb, args, dir, usage_reason))
    return *status;
  if (const std::optional<std::string> why = ReadTyped(raw, o)) {
    // Values refused after parsing go through VerbUsage, so *usage_reason gets their reason too
    // when the caller passed one.
    return VerbUsage(verb, *why, usage_reason);
  }
  return o;
}

}  // namespace kakikomi::cli
