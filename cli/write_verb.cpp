// kakikomi-cli write: the request the window would make, built from the
// options and what the window stored, handed to the writer with the command
// line's operator (cli/cli_operator.h); the run's end and exit status.
#include <fmt/core.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
#include "cli/write_text.h"
#include "cmdline/command_line.h"
#include "flashwrite/boot_errors.h"
#include "flashwrite/flash_writer.h"
#include "images/image.h"
#include "images/input_file.h"
#include "serial/clock.h"
#include "serial/forwarding_port.h"
#include "serial/line_watch.h"
#include "serial/serial_link.h"
#include "serial/stop_signal.h"
#include "serial/system_port.h"
#include "serial/tracing_port.h"
#include "settings/program_folder.h"
#include "settings/settings.h"
#include "settings/stored_choices.h"

namespace kakikomi::cli {

namespace {

using Options = WriteOptions;

int Usage(const char* verb, const std::string& problem) {
  // The options themselves are told by the generated help.
  std::fprintf(stderr, "kakikomi-cli %s: %s\nsee 'kakikomi-cli %s --help'\n", verb, problem.c_str(),
               verb);
  return kExitUsage;
}

// A reader of --json learns of bad usage from stdout too: one error event.
int JsonUsage(const std::string& problem) {
  JsonObject("error")
      .Add("kind", "usage")
      .Add("reason", problem)
      .Add("exit_status", kExitUsage)
      .Print();
  return kExitUsage;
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
  std::string usage_reason;
  const std::variant<Options, int> parsed = ParseWriteOptions(args, &dir, &usage_reason);
  if (const int* status = std::get_if<int>(&parsed)) {
    if (*status == kExitUsage && AsksForJson(args)) JsonUsage(usage_reason);
    return *status;
  }
  const Options& opt = std::get<Options>(parsed);
  const auto Usage = [&opt](const std::string& problem) {
    ::kakikomi::cli::Usage(opt.erase ? "erase" : "write", problem);
    return opt.json ? JsonUsage(problem) : kExitUsage;
  };

  std::string folder_error;
  const std::string folder =
      ProgramFolder(dir.empty() ? std::nullopt : std::optional<std::string>(dir), &folder_error);
  if (!folder_error.empty()) {
    std::fprintf(stderr, "kakikomi-cli write: program folder %s: %s\n", folder.c_str(),
                 folder_error.c_str());
    return kExitSoftware;
  }
  // What the window stored is read; only --save lets this run store what
  // it settles (the file, the clock, the port handle), so a script's flags
  // never change the window's settings.
  Settings settings(IniPathFor(folder));
  // A file in the way would read as the defaults and send the write to the
  // default port.
  if (const std::string why = settings.Unreadable(); !why.empty()) {
    std::fprintf(stderr, "kakikomi-cli write: %s\n", why.c_str());
    return kExitSoftware;
  }
  // The write goes on with the values it holds, as the window's does; the
  // user learns that the next run will not find them.
  settings.OnWriteFailure = [](const std::string& why) {
    std::fprintf(stderr, "kakikomi-cli: warning: a setting was not saved: %s\n", why.c_str());
  };
  // The wait for a settings lock another process holds runs on the write's
  // clock (the first board's), once the boards' lines are made, and ends at
  // once on the write's stop.
  MonotonicClock until_lines;
  Clock* lock_clock = &until_lines;
  const StopSignal* lock_stop = nullptr;
  settings.LockPause = [&lock_clock, &lock_stop](int ms) {
    lock_clock->SleepUnlessStopped(int64_t{ms} * 1000, lock_stop);
    return lock_stop == nullptr || !lock_stop->Requested();
  };

  Chip chip;
  if (opt.chip) {
    chip = *opt.chip;
  } else {
    chip = ChipFromCpuName(settings.ReadIniInt("CPU", "CPUName", 0));
  }
  const ChipRow& row = RowOf(chip);
  // A value that cannot be right is refused for every chip; an option the
  // chip has no use for is left out with a warning, so a script that names
  // one for all its boards goes on writing each.
  std::vector<std::string> unused;
  if (opt.clock) {
    const int32_t hundredths = ParseClockEntry(*opt.clock);
    if (hundredths < 1000 || hundredths > 2500) {
      return Usage("--clock " + *opt.clock + ": ｸﾛｯｸは10～25MHzにしてください。 (10 to 25 MHz)");
    }
    if (!row.clock_from_user) unused.push_back("--clock");
  }
  const bool clock_given = opt.clock && row.clock_from_user;
  const int32_t clock69 = clock_given ? ParseClockEntry(*opt.clock) : StoredClock69(settings);
  WriteMode mode{.fast = opt.fast ? *opt.fast : StoredFastWrite(settings),
                 .rate = 0,
                 .verify = opt.verify               ? *opt.verify
                           : StoredVerify(settings) ? Verify::Sum
                                                    : Verify::None};
  if (opt.rate) {
    if (!row.clock_from_user) {
      unused.push_back("--rate");
    } else {
      const std::string why =
          NamedRateRefusal(row, clock69, *opt.rate, ClockSourceOf(opt, settings));
      if (!why.empty()) return Usage(why);
      mode.rate = *opt.rate;
      mode.fast = true;
    }
  }
  if (opt.max_rate) {
    if (!row.clock_from_user) {
      unused.push_back("--max-rate");
    } else {
      mode.max_rate = *opt.max_rate;
    }
  }
  // Fast mode is the 3069F's raised rate and, in a write, the 3052F's and
  // 3067F's data sent ahead; the 3048F has neither, and an erase sends no data.
  const bool fast_used = row.clock_from_user || (!opt.erase && row.erased_blocks_left_out);
  if (opt.fast && *opt.fast && !fast_used) unused.push_back("--fast");
  if (opt.verify && *opt.verify != Verify::None && !row.clock_from_user) {
    unused.push_back("--verify " + std::string(*opt.verify == Verify::Read ? "read" : "sum"));
  }
  // The check after the blocks is the 3069F's.
  const Verify check = row.clock_from_user && !opt.erase ? mode.verify : Verify::None;
  const bool clock_assumed =
      row.clock_from_user && ClockSourceOf(opt, settings) == ClockSource::Assumed;
  // An erase takes no file, the stored one included.
  const std::string text1 = opt.erase  ? std::string()
                            : opt.file ? *opt.file
                                       : settings.ReadIniString("File", "FLASHFileName");
  // A settings file without the key reads as the profile's "???": no file
  // was ever chosen either way.
  if (!opt.erase && (text1.empty() || (!opt.file && text1 == "???"))) {
    return Usage("no file given: name the file to write (none is stored in Mon0.ini)");
  }

  // The devices the ports name; one device given twice would have two
  // writes fight over one board.
  std::vector<std::string> devices;
  std::map<std::string, std::string> seen;
  for (const std::string& p : opt.ports) {
    const std::optional<int> com = ComIndexOf(p);
    const std::string device = com ? ComDeviceName(settings, *com) : p;
    std::error_code ec;
    std::string key = std::filesystem::weakly_canonical(Utf8Path(device), ec).string();
    if (ec || key.empty()) key = device;
    if (const auto it = seen.find(key); it != seen.end()) {
      return Usage(it->second == p ? "--port " + p + " given twice"
                                   : "--port " + it->second + " and " + p + " name one device");
    }
    seen.emplace(key, p);
    devices.push_back(device);
  }
  const bool boards = opt.ports.size() > 1 || opt.repeat;
  if (boards && opt.trace) return Usage("--trace is for one port and one write");
  const BoardLine first = seams.line(devices.empty() ? std::string() : devices.front(), 0, 1);
  PortServices& line_port = *first.port;
  Clock& clock = *first.clock;
  lock_clock = &clock;
  LineWatch replies(line_port);
  std::unique_ptr<TracingPort> tracer;
  // A chip whose built-in boot program speaks commands answers a refused
  // one with an error reply, which the trace names.
  BootReplyNotes boot_notes;
  PortServices* port = &replies;
  if (opt.trace) {
    tracer = std::make_unique<TracingPort>(replies, stderr,
                                           RowOf(chip).writer_file.empty() ? &boot_notes : nullptr);
    port = tracer.get();
  }
  CliOperator op(opt, settings, clock, chip, replies, check);
  WriteRequest request;
  request.chip = chip;
  request.mode = mode;
  request.line = StoredLine(settings);
  request.line.device_override = devices.empty() ? std::string() : devices.front();
  request.clock69 = clock69;
  // Ctrl-C, the terminal closing and a request to terminate ask for it; the
  // write's waits end at once then, the port closed on the way.
  StopSignal stop;
  lock_stop = &stop;
  FlashWriter writer(*port, clock, &stop);

  // Caught from here until the end is told: an end asked for during the
  // load leaves nothing behind, during the write it closes the port first.
  const EndWatch end_watch(&stop);
  if (opt.json) {
    JsonObject started("started");
    started.Add("version", cmdline::Version()).Add("schema", kJsonSchema);
    started.Add("chip", RowOf(chip).name);
    if (opt.erase) {
      started.Add("erase", true);
    } else {
      started.Add("file", text1);
    }
    if (opt.ports.size() == 1) started.Add("port", request.line.device_override);
    if (opt.ports.size() > 1) {
      std::string list = "[";
      for (const std::string& p : opt.ports) list += (list.size() > 1 ? "," : "") + JsonString(p);
      started.AddRaw("ports", list + "]");
    }
    if (clock_given) started.Add("clock_mhz", clock69 / 100.0);
    started.Add("save", opt.save).Print();
  }
  for (const std::string& option : unused) {
    TextReporter::OptionUnused(option, row.name);
    if (opt.json) JsonReporter::OptionUnused(option, row.name);
  }

  // The file is loaded once, here: a file that cannot be loaded, or that
  // leaves the flash erased, is told before the board is talked to.
  if (!opt.erase) {
    request.flash = LoadFlashImage(
        text1,
        {.ignore_checksums = opt.ignore_checksums, .any_format = true, .binary_base = opt.base});
    // The format is told once the file is read, from that one reading: the
    // started event comes before the load, which a large file makes long.
    if (opt.json && request.flash.loaded.ok && !CaughtEnd()) {
      JsonObject("loaded").Add("format", request.flash.loaded.format).Print();
    }
  }
  const auto ended_before_begun = [&opt] {
    // Nothing was stored and nothing sent: the run ends as if not begun.
    std::fprintf(stderr,
                 "kakikomi-cli: the write ended before it began: %s; nothing was sent "
                 "or stored\n",
                 EndWords(CaughtEnd()));
    if (opt.json) {
      JsonObject("ended")
          .Add("exit_status", 128 + CaughtEnd())
          .Add("signal", EndSignalName(CaughtEnd()))
          .Add("reason", EndWords(CaughtEnd()))
          .Print();
    }
    return 128 + CaughtEnd();
  };
  if (CaughtEnd()) return ended_before_begun();
  if (!opt.erase && !request.flash.loaded.ok) {
    const LoadResult& loaded = request.flash.loaded;
    op.FlashFileRefused("Error at SetRomImage " + std::to_string(loaded.last_address), text1,
                        loaded.reason);
    if (opt.json) {
      JsonObject("ended").Add("exit_status", kExitDataErr).Add("reason", loaded.reason).Print();
    }
    return kExitDataErr;
  }
  // --save stores the file once it has loaded, with the chip and the clock
  // given; one that cannot store (the lock held by another, a read-only
  // folder) stops here, before the port opens, rather than write unsaved;
  // an end asked for while it waited for the lock is that end.
  if (opt.save &&
      !SaveChoices(settings, chip, text1, clock_given ? std::optional(clock69) : std::nullopt)) {
    if (CaughtEnd()) return ended_before_begun();
    const char* reason = "the settings cannot be stored; nothing was written";
    std::fprintf(stderr, "kakikomi-cli write: --save: %s\n", reason);
    if (opt.json) {
      JsonObject("ended").Add("exit_status", kExitSoftware).Add("reason", reason).Print();
    }
    return kExitSoftware;
  }
  if (!opt.erase) {
    op.FileLoaded(request.flash.loaded);
    const FlashWriter::FileCheck checked = writer.Check(request, op);
    if (checked.ended) return checked.ended->code;
  }
  // The clock decides the bit rate: one that nobody gave is said before
  // the write starts.
  if (clock_assumed) {
    TextReporter::ClockAssumed(clock69, row.name);
    if (opt.json) JsonReporter::ClockAssumed(clock69);
  }
  request.writer = LoadWriterImage(chip, folder);
  // What the run does, for the line after the reminder.
  const std::string doing = opt.erase
                                ? fmt::format("erasing the flash of the {}", RowOf(chip).name)
                                : fmt::format("writing {} into the {}", text1, RowOf(chip).name);

  if (boards) {
    if (!opt.quiet) {
      std::fprintf(stderr, "kakikomi-cli: ブート・モードにしてリセット・スタートしてください。\n");
      std::fprintf(stderr, "kakikomi-cli: %s on %zu ports\n", doing.c_str(), devices.size());
    }
    request.line.device_override.clear();
    if (devices.empty()) devices.push_back("");
    std::vector<std::string> names = opt.ports;
    if (names.empty()) names.push_back("(the stored port)");
    return WriteBoards(opt, settings, request, names, devices, seams);
  }
  if (!opt.quiet) {
    std::fprintf(stderr, "kakikomi-cli: ブート・モードにしてリセット・スタートしてください。\n");
    std::fprintf(stderr, "kakikomi-cli: %s\n", doing.c_str());
  }

  int status = kExitSoftware;
  bool ended_with_outcome = false;
  std::string end_detail;
  try {
    const WriteResult result = opt.erase ? writer.Erase(request, op) : writer.Write(request, op);
    ended_with_outcome = true;
    status = op.status();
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
                   folder.c_str(), std::string(RowOf(chip).writer_file).c_str());
    }
  } catch (const ProgramEnded& e) {
    op.Ended();
    end_detail = e.what();
    switch (e.reason) {
      case EndReason::PortOpenFailed:
        if (!op.port_reported() && !op.open_device().empty()) {
          std::fprintf(stderr, "kakikomi-cli: %s: %s\n", op.open_device().c_str(),
                       op.open_reason().c_str());
        }
        status = kExitUnavailable;
        break;
      case EndReason::FlashFileFailed:
        std::fprintf(stderr, "kakikomi-cli: %s: %s\n", text1.c_str(), e.what());
        status = kExitDataErr;
        break;
      default:
        if (CaughtEnd()) {
          std::fprintf(stderr,
                       opt.erase ? "kakikomi-cli: the erase ended: %s: the flash may not be "
                                   "erased whole; reset the board into boot mode and erase again\n"
                                 : "kakikomi-cli: the write ended: %s: the flash holds part of "
                                   "the image; reset the board into boot mode and write again\n",
                       EndWords(CaughtEnd()));
          status = 128 + CaughtEnd();
          break;
        }
        std::fprintf(stderr, "kakikomi-cli: the write ended: %s\n", e.what());
        status = kExitSoftware;
        break;
    }
  }
  if (opt.json && !ended_with_outcome) {
    JsonObject ended("ended");
    ended.Add("exit_status", status);
    if (CaughtEnd()) ended.Add("signal", EndSignalName(CaughtEnd()));
    if (!op.open_device().empty()) ended.Add("port", op.open_device());
    if (!op.port_hint().empty()) ended.Add("hint", op.port_hint());
    // Every end names its reason: the port's, the signal's words, or the
    // program's own.
    ended.Add("reason", !op.open_reason().empty() ? op.open_reason()
                        : CaughtEnd()             ? std::string(EndWords(CaughtEnd()))
                                                  : end_detail);
    ended.Add("detail", end_detail).Print();
  }
  return status;
}

}  // namespace kakikomi::cli
