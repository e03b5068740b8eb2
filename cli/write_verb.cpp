// kakikomi-cli write: the request the window would make, built from the
// options and what the window stored, handed to the writer with the command
// line's operator (cli/cli_operator.h); the run's end and exit status.
// A run goes in steps, each its own function: settle what the options and
// Mon0.ini ask for, load the file (and store with --save), check it, then
// write one board or several.
#include <fmt/core.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chips/chips.h"
#include "cli/cli_operator.h"
#include "cli/console.h"
#include "cli/json_lines.h"
#include "cli/outcome_hints.h"
#include "cli/verbs.h"
#include "cli/write_boards.h"
#include "cli/write_json.h"
#include "cli/write_options.h"
#include "cli/write_save.h"
#include "cli/write_sink.h"
#include "cli/write_text.h"
#include "flashwrite/boot_errors.h"
#include "flashwrite/flash_writer.h"
#include "flashwrite/values.h"
#include "images/loaded_files.h"
#include "serial/clock.h"
#include "serial/line_watch.h"
#include "serial/stop_signal.h"
#include "serial/system_port.h"
#include "serial/tracing_port.h"
#include "settings/com_settings.h"
#include "settings/program_folder.h"
#include "settings/settings.h"
#include "settings/settings_snapshot.h"

namespace kakikomi::cli {

namespace {

// What a run settles before it talks to a board: the options, the program
// folder, Mon0.ini read once, and what they make of the chip, the mode, the
// file and the ports.
struct WriteRun {
  WriteOptions opt;
  std::string folder;
  Settings settings;
  std::unique_ptr<SettingsSnapshot> stored;  // settings, read once
  Chip chip = Chip::H8_3048F;
  std::vector<std::string> unused;  // options the chip has no use for
  bool clock_given = false;
  int32_t clock69 = 2500;
  bool clock_assumed = false;
  WriteMode mode;
  Verify check = Verify::None;  // the 3069F's check after the blocks
  std::string file;             // what Text1 would hold; empty for an erase
  std::vector<std::string> devices;
  bool boards = false;
  // The settings lock is waited for on the first board's clock and ends on
  // the write's stop, once they are made.
  MonotonicClock until_lines;
  Clock* lock_clock = &until_lines;
  const StopSignal* lock_stop = nullptr;
};

int Usage(const WriteOptions& opt, const std::string& problem) {
  // The options themselves are told by the generated help.
  const char* verb = opt.erase ? "erase" : "write";
  std::fprintf(stderr, "kakikomi-cli %s: %s\nsee 'kakikomi-cli %s --help'\n", verb, problem.c_str(),
               verb);
  return opt.json ? JsonUsage(problem) : kExitUsage;
}

// --json among the arguments, before they are read: a usage error is then
// an event as well. What follows "--" is a file name.
bool AsksForJson(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "--json") return true;
  }
  return false;
}

// The end of a run without an outcome: its lines on stderr, then its event.
int EndRun(const RunEnd& end, bool json) {
  for (const std::string& line : end.lines) std::fprintf(stderr, "%s\n", line.c_str());
  if (json) JsonEnded(end);
  return end.status;
}

// An end asked for before anything was sent or stored.
RunEnd EndedBeforeBegun() {
  RunEnd end;
  end.status = 128 + CaughtEnd();
  end.signal = CaughtEnd();
  end.reason = EndWords(CaughtEnd());
  end.lines.push_back(fmt::format(
      "kakikomi-cli: the write ended before it began: {}; nothing was sent or stored", end.reason));
  return end;
}

// The program folder and Mon0.ini, read once; nothing when the run ends
// here (the status in *status).
bool OpenSettings(WriteRun& run, const std::string& dir, int* status) {
  std::string folder_error;
  run.folder =
      ProgramFolder(dir.empty() ? std::nullopt : std::optional<std::string>(dir), &folder_error);
  if (!folder_error.empty()) {
    std::fprintf(stderr, "kakikomi-cli write: program folder %s: %s\n", run.folder.c_str(),
                 folder_error.c_str());
    *status = kExitSoftware;
    return false;
  }
  // What the window stored is read; only --save lets this run store what
  // it settles, so a script's flags never change the window's settings.
  run.settings.IniPath = IniPathFor(run.folder);
  run.stored = std::make_unique<SettingsSnapshot>(run.settings);
  // A file in the way would read as the defaults and send the write to the
  // default port.
  if (!run.stored->Unreadable().empty()) {
    std::fprintf(stderr, "kakikomi-cli write: %s\n", run.stored->Unreadable().c_str());
    *status = kExitSoftware;
    return false;
  }
  // The write goes on with the values it holds, as the window's does; the
  // user learns that the next run will not find them.
  run.settings.OnWriteFailure = [](const std::string& why) {
    std::fprintf(stderr, "kakikomi-cli: warning: a setting was not saved: %s\n", why.c_str());
  };
  run.settings.LockPause = [&run](int ms) {
    run.lock_clock->SleepUnlessStopped(int64_t{ms} * 1000, run.lock_stop);
    return run.lock_stop == nullptr || !run.lock_stop->Requested();
  };
  return true;
}

// The chip, its clock and the mode: an option the chip has no use for is
// left out with a warning, so a script that names one for all its boards
// goes on writing each; a rate the chip cannot take is bad usage.
std::optional<std::string> SettleMode(WriteRun& run) {
  const WriteOptions& opt = run.opt;
  const SettingsSnapshot& stored = *run.stored;
  run.chip = opt.chip ? *opt.chip : ChipFromCpuName(stored.ReadIniInt("CPU", "CPUName", 0));
  const ChipRow& row = RowOf(run.chip);
  if (opt.clock && !row.clock_from_user) run.unused.push_back("--clock");
  run.clock_given = opt.clock && row.clock_from_user;
  run.clock69 = run.clock_given ? *opt.clock : StoredClock69(stored);
  run.mode = {.fast = opt.fast ? *opt.fast : StoredFastWrite(stored),
              .rate = 0,
              .verify = opt.verify             ? *opt.verify
                        : StoredVerify(stored) ? Verify::Sum
                                               : Verify::None};
  if (opt.rate && !row.clock_from_user) run.unused.push_back("--rate");
  if (opt.rate && row.clock_from_user) {
    const std::string why =
        NamedRateRefusal(row, run.clock69, *opt.rate, ClockSourceOf(opt, stored));
    if (!why.empty()) return why;
    run.mode.rate = *opt.rate;
    run.mode.fast = true;
  }
  if (opt.max_rate && !row.clock_from_user) run.unused.push_back("--max-rate");
  if (opt.max_rate && row.clock_from_user) run.mode.max_rate = *opt.max_rate;
  // Fast mode is the 3069F's raised rate and, in a write, the 3052F's and
  // 3067F's data sent ahead; the 3048F has neither, and an erase sends no data.
  const bool fast_used = row.clock_from_user || (!opt.erase && row.erased_blocks_left_out);
  if (opt.fast && *opt.fast && !fast_used) run.unused.push_back("--fast");
  if (opt.verify && *opt.verify != Verify::None && !row.clock_from_user) {
    run.unused.push_back(std::string("--verify ") + (*opt.verify == Verify::Read ? "read" : "sum"));
  }
  run.check = row.clock_from_user && !opt.erase ? run.mode.verify : Verify::None;
  run.clock_assumed = row.clock_from_user && ClockSourceOf(opt, stored) == ClockSource::Assumed;
  return std::nullopt;
}

// The file and the devices of the ports; one device given twice would have
// two writes fight over one board.
std::optional<std::string> SettleFileAndPorts(WriteRun& run) {
  const WriteOptions& opt = run.opt;
  // An erase takes no file, the stored one included.
  run.file = opt.erase  ? std::string()
             : opt.file ? *opt.file
                        : run.stored->ReadIniString("File", "FLASHFileName");
  // A settings file without the key reads as the profile's "???": no file
  // was ever chosen either way.
  if (!opt.erase && (run.file.empty() || (!opt.file && run.file == "???"))) {
    return "no file given: name the file to write (none is stored in Mon0.ini)";
  }
  const std::array<std::string, 3> com_devices = ComDeviceNames(*run.stored);
  std::map<std::string, std::string> seen;
  for (const std::string& p : opt.ports) {
    const std::optional<int> com = ComIndexOf(p);
    const std::string device = com ? com_devices[static_cast<std::size_t>(*com)] : p;
    std::error_code ec;
    std::string key = std::filesystem::weakly_canonical(Utf8Path(device), ec).string();
    if (ec || key.empty()) key = device;
    if (const auto it = seen.find(key); it != seen.end()) {
      return it->second == p ? "--port " + p + " given twice"
                             : "--port " + it->second + " and " + p + " name one device";
    }
    seen.emplace(key, p);
    run.devices.push_back(device);
  }
  run.boards = opt.ports.size() > 1 || opt.repeat;
  if (run.boards && opt.trace) return "--trace is for one port and one write";
  return std::nullopt;
}

// Parses the arguments and settles the run; its exit status when it ends
// before it begins.
std::variant<std::unique_ptr<WriteRun>, int> Settle(const std::vector<std::string>& args,
                                                    std::string dir) {
  std::string usage_reason;
  std::variant<WriteOptions, int> parsed = ParseWriteOptions(args, &dir, &usage_reason);
  if (const int* status = std::get_if<int>(&parsed)) {
    if (*status == kExitUsage && AsksForJson(args)) JsonUsage(usage_reason);
    return *status;
  }
  auto run = std::make_unique<WriteRun>();
  run->opt = std::move(std::get<WriteOptions>(parsed));
  int status = kExitSoftware;
  if (!OpenSettings(*run, dir, &status)) return status;
  if (const std::optional<std::string> why = SettleMode(*run)) return Usage(run->opt, *why);
  if (const std::optional<std::string> why = SettleFileAndPorts(*run)) {
    return Usage(run->opt, *why);
  }
  return run;
}

void TellStarted(const WriteRun& run, const WriteRequest& request) {
  if (run.opt.json) {
    JsonStarted({.chip = RowOf(run.chip).name,
                 .erase = run.opt.erase,
                 .file = run.file,
                 .ports = run.opt.ports,
                 .port = request.line.device_override,
                 .clock = run.clock_given ? std::optional(run.clock69) : std::nullopt,
                 .save = run.opt.save});
  }
  for (const std::string& option : run.unused) {
    TextReporter::OptionUnused(option, RowOf(run.chip).name);
    if (run.opt.json) JsonReporter::OptionUnused(option, RowOf(run.chip).name);
  }
}

// The file is loaded once, here, and stored with --save once it has
// loaded: a file that cannot be loaded is told before the board is talked
// to. Nothing when the run goes on.
std::optional<int> Load(WriteRun& run, WriteRequest& request, CliOperator& op) {
  const WriteOptions& opt = run.opt;
  if (!opt.erase) {
    request.flash = LoadFlashImage(
        run.file,
        {.ignore_checksums = opt.ignore_checksums, .any_format = true, .binary_base = opt.base});
    // The format is told once the file is read, from that one reading: the
    // started event comes before the load, which a large file makes long.
    if (opt.json && request.flash.loaded.ok && !CaughtEnd()) {
      JsonLoaded(request.flash.loaded.format);
    }
  }
  // Nothing was stored and nothing sent: the run ends as if not begun.
  if (CaughtEnd()) return EndRun(EndedBeforeBegun(), opt.json);
  if (!opt.erase && !request.flash.loaded.ok) {
    const LoadResult& loaded = request.flash.loaded;
    op.FlashFileRefused("Error at SetRomImage " + std::to_string(loaded.last_address), run.file,
                        loaded.reason);
    RunEnd end;
    end.status = kExitDataErr;
    end.reason = loaded.reason;
    return EndRun(end, opt.json);
  }
  // --save stores the file with the chip and the clock given; one that
  // cannot store (the lock held by another, a read-only folder) stops here,
  // before the port opens, rather than write unsaved; an end asked for
  // while it waited for the lock is that end.
  if (opt.save && !SaveChoices(run.settings, run.chip, run.file,
                               run.clock_given ? std::optional(run.clock69) : std::nullopt)) {
    if (CaughtEnd()) return EndRun(EndedBeforeBegun(), opt.json);
    RunEnd end;
    end.status = kExitSoftware;
    end.reason = "the settings cannot be stored; nothing was written";
    end.lines.push_back("kakikomi-cli write: --save: " + end.reason);
    return EndRun(end, opt.json);
  }
  return std::nullopt;
}

// The file's warnings and the check of its image, before the port opens;
// then the clock a 3069F write takes when nobody gave one.
std::optional<int> Check(const WriteRun& run, WriteRequest& request, FlashWriter& writer,
                         CliOperator& op) {
  if (!run.opt.erase) {
    op.FileLoaded(request.flash.loaded);
    const FlashWriter::FileCheck checked = writer.Check(request, op);
    if (checked.ended) return checked.ended->code;
  }
  if (run.clock_assumed) {
    TextReporter::ClockAssumed(run.clock69, RowOf(run.chip).name);
    if (run.opt.json) JsonReporter::ClockAssumed(run.clock69);
  }
  request.writer = LoadWriterImage(run.chip, run.folder);
  return std::nullopt;
}

// The boot-mode reminder and what the run does.
void TellDoing(const WriteRun& run) {
  if (run.opt.quiet) return;
  const std::string_view chip = RowOf(run.chip).name;
  std::string doing = run.opt.erase ? fmt::format("erasing the flash of the {}", chip)
                                    : fmt::format("writing {} into the {}", run.file, chip);
  if (run.boards) doing += fmt::format(" on {} ports", run.devices.size());
  std::fprintf(stderr, "kakikomi-cli: ブート・モードにしてリセット・スタートしてください。\n");
  std::fprintf(stderr, "kakikomi-cli: %s\n", doing.c_str());
}

// What comes before the board is talked to: the started event, the load,
// the check and the reminder; the exit status when the run ends there.
std::optional<int> Begin(WriteRun& run, WriteRequest& request, FlashWriter& writer,
                         CliOperator& op) {
  TellStarted(run, request);
  if (const std::optional<int> ended = Load(run, request, op)) return ended;
  if (const std::optional<int> ended = Check(run, request, writer, op)) return ended;
  TellDoing(run);
  return std::nullopt;
}

// A write that ended the program: the lines that say why, and its event.
RunEnd EndOfProgram(const WriteRun& run, const ProgramEnded& e, const CliOperator& op) {
  RunEnd end;
  end.detail = e.what();
  end.port = op.open_device();
  end.hint = op.port_hint();
  end.signal = CaughtEnd();
  switch (e.reason) {
    case EndReason::PortOpenFailed:
      if (!op.port_reported() && !op.open_device().empty()) {
        end.lines.push_back(
            fmt::format("kakikomi-cli: {}: {}", op.open_device(), op.open_reason()));
      }
      end.status = kExitUnavailable;
      break;
    case EndReason::FlashFileFailed:
      end.lines.push_back(fmt::format("kakikomi-cli: {}: {}", run.file, e.what()));
      end.status = kExitDataErr;
      break;
    default:
      if (CaughtEnd()) {
        end.lines.push_back(
            run.opt.erase
                ? fmt::format("kakikomi-cli: the erase ended: {}: the flash may not be erased "
                              "whole; reset the board into boot mode and erase again",
                              EndWords(CaughtEnd()))
                : fmt::format("kakikomi-cli: the write ended: {}: the flash holds part of the "
                              "image; reset the board into boot mode and write again",
                              EndWords(CaughtEnd())));
        end.status = 128 + CaughtEnd();
        break;
      }
      end.lines.push_back(fmt::format("kakikomi-cli: the write ended: {}", e.what()));
      end.status = kExitSoftware;
      break;
  }
  // Every end names its reason: the port's, the signal's words, or the
  // program's own.
  end.reason = !op.open_reason().empty() ? op.open_reason()
               : CaughtEnd()             ? std::string(EndWords(CaughtEnd()))
                                         : *end.detail;
  return end;
}

// The lines after an outcome that the outcome's own do not say.
void TellAfterOutcome(const WriteRun& run, const WriteResult& result) {
  if (StdoutLost()) {
    // Its lines on stdout were lost: the outcome is told where it is read.
    std::fprintf(stderr,
                 "kakikomi-cli: stdout was closed (its reader ended); the outcome: %s (%s)\n",
                 std::string(result.message).c_str(), Gloss(result).c_str());
  }
  if (result.id == OutcomeId::WriterUnreadable || result.id == OutcomeId::WriterMalformed) {
    std::fprintf(stderr,
                 "kakikomi-cli: looked for %s/%s: put the writer program for the chip, which "
                 "kakikomi does not ship, there, or name its folder with --dir\n",
                 run.folder.c_str(), std::string(RowOf(run.chip).writer_file).c_str());
  }
}

// One board on the first line: load, check and write, then the end.
int RunOne(WriteRun& run, WriteRequest& request, BoardLine first) {
  const WriteOptions& opt = run.opt;
  LineWatch replies(*first.port);
  std::unique_ptr<TracingPort> tracer;
  // A chip whose built-in boot program speaks commands answers a refused
  // one with an error reply, which the trace names.
  BootReplyNotes boot_notes;
  PortServices* port = &replies;
  if (opt.trace) {
    tracer = std::make_unique<TracingPort>(
        replies, stderr, RowOf(run.chip).writer_file.empty() ? &boot_notes : nullptr);
    port = tracer.get();
  }
  // A trace's lines would break into the bar.
  ConsoleSink sink(StderrIsTerminal() && !opt.trace, opt.quiet, RowOf(run.chip).block_size);
  CliOperator op(opt, *run.stored, *first.clock, run.chip, replies, run.check, sink);
  // Ctrl-C, the terminal closing and a request to terminate ask for it; the
  // write's waits end at once then, the port closed on the way.
  StopSignal stop;
  run.lock_stop = &stop;
  FlashWriter writer(*port, *first.clock, &stop);
  // Caught from here until the end is told: an end asked for during the
  // load leaves nothing behind, during the write it closes the port first.
  const EndWatch end_watch(&stop);
  if (const std::optional<int> ended = Begin(run, request, writer, op)) return *ended;
  try {
    const WriteResult result = opt.erase ? writer.Erase(request, op) : writer.Write(request, op);
    TellAfterOutcome(run, result);
    return op.status();
  } catch (const ProgramEnded& e) {
    op.Ended();
    return EndRun(EndOfProgram(run, e, op), opt.json);
  }
}

// Several boards, or round after round: the file loaded and checked once,
// with the first board's clock and operator, then a write on each.
int RunSeveral(WriteRun& run, WriteRequest& request, BoardLine first, const BoardSeams& seams) {
  const WriteOptions& opt = run.opt;
  LineWatch replies(*first.port);
  ConsoleSink sink(StderrIsTerminal(), opt.quiet, RowOf(run.chip).block_size);
  CliOperator op(opt, *run.stored, *first.clock, run.chip, replies, run.check, sink);
  StopSignal stop;
  run.lock_stop = &stop;
  FlashWriter writer(replies, *first.clock, &stop);
  const EndWatch end_watch(&stop);
  if (const std::optional<int> ended = Begin(run, request, writer, op)) return *ended;
  request.line.device_override.clear();
  std::vector<std::string> devices = run.devices;
  if (devices.empty()) devices.push_back("");
  std::vector<std::string> names = opt.ports;
  if (names.empty()) names.push_back("(the stored port)");
  return WriteBoards(opt, *run.stored, request, names, devices, seams);
}

}  // namespace

int RunWrite(std::vector<std::string> args, std::string dir) {
  // Each board its own port and clock, made once and used round after round.
  std::map<int, std::pair<std::unique_ptr<SystemPort>, std::unique_ptr<MonotonicClock>>> lines;
  BoardSeams seams;
  seams.line = [&lines](const std::string&, int index, int) {
    auto& line = lines[index];
    if (!line.first) {
      line.first = std::make_unique<SystemPort>();
      line.second = std::make_unique<MonotonicClock>();
    }
    return BoardLine{line.first.get(), line.second.get()};
  };
  seams.next_round = [] { return WaitForEnter(); };
  return RunWriteWith(std::move(args), std::move(dir), seams);
}

int RunWriteOn(std::vector<std::string> args, std::string dir, PortServices& port, Clock& clock) {
  BoardSeams seams;
  seams.line = [&](const std::string&, int, int) { return BoardLine{&port, &clock}; };
  seams.next_round = [] { return false; };
  return RunWriteWith(std::move(args), std::move(dir), seams);
}

int RunWriteWith(std::vector<std::string> args, std::string dir, const BoardSeams& seams) {
  std::variant<std::unique_ptr<WriteRun>, int> settled = Settle(args, std::move(dir));
  if (const int* status = std::get_if<int>(&settled)) return *status;
  WriteRun& run = *std::get<std::unique_ptr<WriteRun>>(settled);
  WriteRequest request;
  request.chip = run.chip;
  request.mode = run.mode;
  request.line = StoredLine(*run.stored);
  request.line.device_override = run.devices.empty() ? std::string() : run.devices.front();
  request.clock69 = run.clock69;
  const BoardLine first =
      seams.line(run.devices.empty() ? std::string() : run.devices.front(), 0, 1);
  run.lock_clock = first.clock;
  return run.boards ? RunSeveral(run, request, first, seams) : RunOne(run, request, first);
}

}  // namespace kakikomi::cli
