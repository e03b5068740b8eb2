/*
 * Carries out the start-up steps that need no window: reading the command line, checking the
 * instance lock and the settings file, finding writer folders and preparing a try with a simulated
 * board. ParseProgramOptions has to run before BeginStartUp, because a relative FILE is resolved
 * against the current folder and BeginStartUp changes that folder. File system queries take an
 * error_code, so a place that cannot be examined counts as absent instead of throwing.
 */
#include "app/logic/program.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>

#include "app/logic/dialogs.h"
#include "app/logic/flash_logic.h"
#include "app/logic/japanese_reason.h"
#include "cmdline/command_line.h"
#include "flashwrite/write_request.h"
#include "serial/serial_link.h"
#include "settings/com_settings.h"
#include "settings/program_folder.h"
#include "settings/settings.h"
#include "settings/single_instance.h"
#include "settings/stored_choices.h"

namespace kakikomi::window {

namespace fs = std::filesystem;

namespace {

const char kDescription[] =
    "Writes programs into the flash memory of H8/3048F, H8/3052F, H8/3067F and\n"
    "H8/3069F microcontrollers through their boot mode, from a window.";

const char kFooter[] = "Qt's own options, such as -platform or -style, are taken as well.";

// Shared by ParseProgramOptions and ProgramUsage, so the help lists the same options the parser
// takes. CLI11 keeps references to the targets and writes to them while parsing, so they must live
// as long as app is used.
void Declare(CLI::App& app, ProgramOptions* options, std::optional<std::string>* chip_text) {
  cmdline::SetUp(app, "kakikomi", true);
  app.add_option("--dir", options->dir, "the program folder (Mon0.ini and the writer files)")
      ->type_name("FOLDER");
  // Taken as plain text and converted after parsing, which lets an unknown chip be refused with a
  // message that lists the known ones.
  app.add_option("--simulate", *chip_text,
                 "try the program without a board: a simulated 3048F, 3052F, 3067F or 3069F "
                 "stands on the port")
      ->type_name("CHIP");
  // A name without dashes makes this a positional argument.
  app.add_option(
         "FILE", options->file,
         "a file to show in 書込みファイル名 in place of the last write's: S-records, Intel "
         "HEX, ELF or COFF, told by its content")
      ->type_name("");
  app.footer(kFooter);
}

}  // namespace

// Parses into a local copy and moves it to *options only at the end. After an error *options is
// unchanged and *error holds the reason; for a request to print, only options->print is set.
bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions* options,
                         std::string* error) {
  ProgramOptions o;
  std::optional<std::string> chip_text;
  CLI::App app(kDescription, "kakikomi");
  Declare(app, &o, &chip_text);
  const cmdline::Result r = cmdline::Parse(app, args);
  switch (r.kind) {
    case cmdline::Result::Kind::kRun:
      break;
    case cmdline::Result::Kind::kPrint:
      options->print = r.text;
      return true;
    case cmdline::Result::Kind::kError:
      *error = r.text;
      return false;
  }
  if (chip_text) {
    Chip chip{};
    if (!ChipFromText(*chip_text, &chip)) {
      *error = "unknown chip: " + *chip_text + " (3048F, 3052F, 3067F or 3069F)";
      return false;
    }
    o.simulate = chip;
  }
  if (o.file && !o.file->empty()) o.file = AbsolutePathOf(*o.file);
  *options = std::move(o);
  return true;
}

// Rebuilds the path part by part, as a purely textual clean-up would also cancel a link followed
// by "..". For /w/./a/../b.mot, the "." is skipped, a is added and then removed again by ".." if
// it is no link, and b.mot gives /w/b.mot.
std::string AbsolutePathOf(const std::string& path) {
  if (path.empty() || path == "???") return path;
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(path), ec);
  // Without a usable current folder the path stays as given, possibly relative.
  if (ec) return path;
  fs::path out = absolute.root_path();
  for (const fs::path& part : absolute.relative_path()) {
    // A trailing slash appears as an empty last part; like ".", it names the folder already built.
    if (part.empty() || part == ".") continue;
    if (part == ".." && !out.has_relative_path()) continue;  // the root's parent is the root
    // A ".." kept after a link must not be cancelled by the next one: /d/link/../../x stays as it
    // is, since removing one pair would leave /d/link/x. A part that does not exist counts as no
    // link and is removed.
    if (part == ".." && out.has_relative_path() && out.filename() != ".." &&
        !fs::is_symlink(out, ec)) {
      out = out.parent_path();
      continue;
    }
    out /= part;
  }
  return out.string();
}

void StoreComDevices(Settings& settings, const std::array<std::string, 3>& devices) {
  for (int i = 0; i < 3; ++i) {
    const std::string& device = devices[static_cast<std::size_t>(i)];
    // An empty entry is no request to clear the key: whatever is stored stays.
    if (device.empty() || device == ComDeviceName(settings, i)) continue;
    settings.WriteIniString("COM", "COM" + std::to_string(i + 1), device);
  }
}

// Takes digits with spaces around them and nothing else: " 57600 " gives 57600, while "57600bps",
// "-1" and "0" give the default.
uint32_t StoredMaxRate(const Settings& settings) {
  const std::string text = settings.ReadIniString("Write", "MaxRate");
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return kDefaultMaxRate;
  uint64_t rate = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    rate = rate * 10 + static_cast<uint64_t>(text[at] - '0');
    // Checked after each digit, so rate never passes 1000000009 however long the text is, and the
    // final cast to 32 bits loses nothing.
    if (rate > 100000000) return kDefaultMaxRate;
  }
  if (text.find_first_not_of(' ', at) != std::string::npos || rate == 0) return kDefaultMaxRate;
  return static_cast<uint32_t>(rate);
}

// Nothing is parsed here; the two locals exist because Declare needs targets to bind.
std::string ProgramUsage() {
  ProgramOptions unused;
  std::optional<std::string> chip_text;
  CLI::App app(kDescription, "kakikomi");
  Declare(app, &unused, &chip_text);
  return cmdline::Help(app);
}

bool BeginStartUp(const std::string& program_folder, const SingleInstance& lock, Dialogs& dialogs) {
  if (!lock.Held()) {
    dialogs.Message("すでに起動されています。", Buttons::Ok, Icon::None);
    return false;
  }
  // The lock counts as held but cannot keep a second copy out, so the user is warned and start-up
  // goes on.
  if (!lock.Unguarded().empty()) {
    std::fprintf(stderr, "kakikomi: %s\n", lock.Unguarded().c_str());
    dialogs.Message("二重起動を防げません。\n" + lock.Unguarded(), Buttons::Ok, Icon::Exclamation);
  }
  // The writer files are opened from here, and the file dialog starts here.
  // The folder was just made or named by the user; a folder we cannot
  // enter still leaves the settings file reachable by its full path.
  // Paths are UTF-8 on every system, whatever its narrow code page.
  std::error_code ec;
  fs::current_path(fs::path(std::u8string(program_folder.begin(), program_folder.end())), ec);
  return true;
}

bool SettingsReadable(const std::string& ini_path, Dialogs& dialogs) {
  // A temporary object is enough, as only its verdict is needed. The reason goes to stderr as it
  // stands and into the box in Japanese.
  const std::string why = Settings(ini_path).Unreadable();
  if (why.empty()) return true;
  std::fprintf(stderr, "kakikomi: %s\n", why.c_str());
  dialogs.Message("設定ファイルを読めません。\n" + JapaneseSettingsReason(why), Buttons::Ok,
                  Icon::Exclamation);
  return false;
}

std::string WriterFolderFor(Chip chip, const std::string& program_folder,
                            const std::string& fallback_folder) {
  const std::string_view file = RowOf(chip).writer_file;
  // With no file name or no second folder there is nothing to choose between.
  if (file.empty() || fallback_folder.empty()) return program_folder;
  std::error_code ec;
  if (fs::exists(fs::path(program_folder) / file, ec)) return program_folder;
  if (fs::exists(fs::path(fallback_folder) / file, ec)) return fallback_folder;
  // Also the answer when the file is in neither folder, so the result does not tell whether the
  // file exists.
  return program_folder;
}

std::string SimWritersFolder() {
  const fs::path exe = ExecutableFolder();
  std::error_code ec;
  // If the executable's folder is /usr/bin, this tries /usr/bin/sim-writers, then
  // /usr/share/kakikomi/sim-writers; the first that is a folder wins.
  for (const fs::path& candidate :
       {exe / "sim-writers", exe.parent_path() / "share" / "kakikomi" / "sim-writers"}) {
    if (fs::is_directory(candidate, ec)) return candidate.lexically_normal().string();
  }
  return {};
}

void SetUpWindowForSimulation(FlashLogic& window, Chip board) {
  // The enum value is passed as the menu index, so Chip and the menu's chip items must keep the
  // same order.
  window.OnCpuMenu(static_cast<int>(board));
  // A file already chosen must not be replaced by the demo.
  if (window.FlashFileName != "???") return;
  const std::string folder = SimWritersFolder();
  if (folder.empty()) return;
  const std::string demo = (fs::path(folder) / "blink.mot").string();
  std::error_code ec;
  if (fs::exists(demo, ec)) window.OfferFile(demo);
}

std::optional<double> SimulatedBoardClock(Chip board, const Settings& settings) {
  if (!RowOf(board).clock_from_user) return std::nullopt;
  const int32_t clk69 = StoredClock69(settings);
  // The stored value is in hundredths of a MHz: 2000 becomes 20.0, and both limits, 1000 and 2500,
  // are accepted.
  if (clk69 < 1000 || clk69 > 2500) return std::nullopt;
  return clk69 / 100.0;
}

std::string SimulationIniPath(const std::string& ini_path, const std::string& own_folder,
                              std::string* why) {
  // The copy keeps the file name, so own_folder must differ from the folder of ini_path.
  const fs::path copy = fs::path(own_folder) / fs::path(ini_path).filename();
  std::error_code ec;
  // Only a regular file is copied: the settings are never read through
  // anything else either.
  if (fs::is_regular_file(ini_path, ec)) {
    // Overwrites a copy already there, so the try starts from the present settings.
    fs::copy_file(ini_path, copy, fs::copy_options::overwrite_existing, ec);
    if (ec && why != nullptr) {
      *why = "cannot copy the settings " + ini_path + " to " + copy.string() + ": " + ec.message();
    }
  }
  // The path is the same whether or not a copy was made; a failed copy shows only in why, which is
  // otherwise left untouched.
  return copy.string();
}

}  // namespace kakikomi::window
