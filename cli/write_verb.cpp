// kakikomi-cli write: the write sequences of the desktop program for scripts
// and terminals. Nobody sits at the questions, so each gets the answer that
// lets the run end on its own.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chips/chips.h"
#include "cli/console.h"
#include "cli/json_lines.h"
#include "cli/outcome_hints.h"
#include "cli/ports.h"
#include "cli/progress_bar.h"
#include "cli/record_warnings.h"
#include "cli/verbs.h"
#include "cli/write_options.h"
#include "flashwrite/boot_errors.h"
#include "flashwrite/flash_writer.h"
#include "images/image.h"
#include "serial/clock.h"
#include "serial/forwarding_port.h"
#include "serial/line_watch.h"
#include "serial/serial_link.h"
#include "serial/system_port.h"
#include "serial/stop_signal.h"
#include "serial/tracing_port.h"
#include "settings/program_folder.h"
#include "settings/settings.h"
#include "settings/stored_choices.h"

namespace kakikomi::cli {

namespace {

// The COMn a --port names, 0..2; nothing for a device path.
std::optional<int> ComIndex(const std::string& port) {
  if (port.size() == 4 && (port[0] | 0x20) == 'c' && (port[1] | 0x20) == 'o' &&
      (port[2] | 0x20) == 'm' && port[3] >= '1' && port[3] <= '3') {
    return port[3] - '1';
  }
  return std::nullopt;
}

using Options = WriteOptions;

// The names the JSON events give the ids.
std::string_view QuestionName(Question q) {
  switch (q) {
    case Question::ForceOpen:
      return "force_open";
    case Question::SendFailed:
      return "send_failed";
    case Question::ClockCorrect:
      return "clock_correct";
  }
  return "";
}

std::string_view NoticeName(Notice n) {
  switch (n) {
    case Notice::AlreadyOpen:
      return "already_open";
    case Notice::PortOpenFailed:
      return "port_open_failed";
    case Notice::PortSetupFailed:
      return "port_setup_failed";
    case Notice::PortCloseFailed:
      return "port_close_failed";
    case Notice::ClockRange:
      return "clock_range";
    case Notice::FlashFileFailed:
      return "flash_file_failed";
  }
  return "";
}

class CliOperator final : public WriteOperator {
 public:
  // settings: what the window stored; written only with --save.
  CliOperator(const Options& o, std::string file, const Settings& settings, Clock& clock)
      : opt_(o),
        file_(std::move(file)),
        settings_(settings),
        clock_(clock),
        tty_(StderrIsTerminal()) {}

  void SendFailed(std::string_view reason) override {
    if (reason.empty()) return;
    EndBar();
    std::fprintf(stderr, "kakikomi-cli: the send failed: %.*s\n", static_cast<int>(reason.size()),
                 reason.data());
  }

  Answer Ask(Question q, std::string_view text) override {
    if (q == Question::SendFailed) {
      EndBar();
      std::fprintf(stderr, "kakikomi-cli: %.*s -> Abort\n", static_cast<int>(text.size()),
                   text.data());
      if (opt_.json)
        JsonObject("question").Add("question", QuestionName(q)).Add("answer", "abort").Print();
      return Answer::Abort;
    }
    // Nobody can take over a port here.
    const Answer a = Answer::No;
    if (!opt_.quiet) {
      std::fprintf(stderr, "kakikomi-cli: %.*s -> %s\n", static_cast<int>(text.size()), text.data(),
                   a == Answer::Yes ? "Yes" : "No");
    }
    if (opt_.json) {
      JsonObject("question")
          .Add("question", QuestionName(q))
          .Add("answer", a == Answer::Yes ? "yes" : "no")
          .Print();
    }
    return a;
  }

  void Tell(Notice n, std::string_view text) override {
    EndBar();
    std::fprintf(stderr, "kakikomi-cli: %.*s\n", static_cast<int>(text.size()), text.data());
    if (opt_.json) JsonObject("warning").Add("notice", NoticeName(n)).Add("message", text).Print();
  }

  void FlashFileRefused(std::string_view message, std::string_view reason) {
    std::fprintf(stderr, "kakikomi-cli: %.*s\nkakikomi-cli: %s: %.*s\n",
                 static_cast<int>(message.size()), message.data(), file_.c_str(),
                 static_cast<int>(reason.size()), reason.data());
    if (opt_.json) {
      JsonObject("warning")
          .Add("notice", NoticeName(Notice::FlashFileFailed))
          .Add("message", message)
          .Add("reason", reason)
          .Print();
    }
  }

  void OpenFailed(std::string_view device, std::string_view reason) override {
    device_ = std::string(device);
    reason_ = std::string(reason);
  }

  void SerialSettingsDialog(ComSettings&, int16_t&) override {
    // Nobody can pick another port here: give up with what the system said.
    EndBar();
    std::fprintf(stderr, "kakikomi-cli: 通信ポートのオープンに失敗しました。\n");
    std::fprintf(stderr, "kakikomi-cli: cannot open the port %s: %s\n",
                 device_.empty() ? "(no device for this port index)" : device_.c_str(),
                 reason_.empty() ? "no reason given" : reason_.c_str());
    switch (OpenFailureOf(reason_)) {
      case OpenFailure::Denied:
        std::fprintf(stderr,
                     "kakikomi-cli: serial devices belong to the group dialout: add yourself with "
                     "'sudo usermod -aG dialout $USER' and log in again\n");
        break;
      case OpenFailure::Missing:
        std::fprintf(stderr,
                     "kakikomi-cli: is the board connected? name another device with --port, or "
                     "under COM1..COM3 in section [COM] of Mon0.ini\n");
        std::fprintf(
            stderr, "kakikomi-cli: %s\n",
            PresentDevicesLine(ListSerialDevices(SystemRoots{}, ComDevices(settings_))).c_str());
        break;
      case OpenFailure::Busy:
        std::fprintf(stderr, "kakikomi-cli: another program holds the port; close it first\n");
        break;
      case OpenFailure::Other:
        break;
    }
    port_reported = true;
    EndProgramNow(*this, EndReason::PortOpenFailed, reason_);
  }

  void SetHintSource(const LineWatch* replies) { replies_ = replies; }

  // The 3069F's clock: the one given with --clock (checked before the write
  // began), else the stored one.
  int32_t SettleClock(const ClockQuestion& q) override {
    const bool given = opt_.clock.has_value();
    const int32_t clock = given ? ParseClockEntry(*opt_.clock) : q.stored;
    if (!opt_.quiet) {
      std::fprintf(stderr, "kakikomi-cli: %s -> %s\n", q.question.c_str(),
                   given ? fmt::format("No, {} MHz (--clock)", ClockText(clock)).c_str() : "Yes");
    }
    if (opt_.json) {
      JsonObject("question")
          .Add("question", QuestionName(Question::ClockCorrect))
          .Add("answer", given ? "no" : "yes")
          .Add("clock_mhz", clock / 100.0)
          .Print();
    }
    if (given && opt_.save) StoreClock69(settings_, clock);
    return clock;
  }

  void PortOpened(std::string_view device, int handle) override {
    device_ = std::string(device);
    reason_.clear();
    if (opt_.save) StoreComHandle(settings_, handle);
  }

  // What the last opening tried, for the end's lines.
  const std::string& open_device() const { return device_; }
  const std::string& open_reason() const { return reason_; }

  bool port_reported = false;  // the port failure has been told already

  void RateMatched(uint32_t bit_rate) override {
    rate_ = bit_rate;
    if (opt_.json) JsonObject("rate").Add("bit_rate", bit_rate).Print();
  }
  void InquiryReplied(std::span<const uint8_t> reply, std::string_view) override {
    if (opt_.json) {
      std::string bytes = "[";
      for (uint8_t b : reply) bytes += fmt::format("{}{}", bytes.size() > 1 ? "," : "", b);
      JsonObject("inquiry").AddRaw("reply", bytes + "]").Print();
    }
    if (opt_.quiet) return;
    std::string line;
    for (uint8_t b : reply) line += fmt::format("{}{:X}", line.empty() ? "" : " ", b);
    std::fprintf(stderr, "kakikomi-cli: inquiry reply: %s\n",
                 line.empty() ? "(none)" : line.c_str());
  }
  void ClockMeasured(int mhz) override {
    if (opt_.json) JsonObject("clock").Add("mhz", mhz).Add("measured", true).Print();
    if (!opt_.quiet) std::fprintf(stderr, "kakikomi-cli: target clock %d MHz\n", mhz);
  }
  void TransferTimed(int32_t ms) override { transfer_ms_ = ms; }
  void FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error,
                       std::string_view) override {
    std::fprintf(stderr,
                 "kakikomi-cli: the H8 refused %u bit/s (error 0x%02X); going on at %u bit/s\n",
                 asked, error, going_on_at);
    if (opt_.json) {
      JsonObject("warning")
          .Add("notice", "fast_rate_refused")
          .Add("asked", asked)
          .Add("going_on_at", going_on_at)
          .Add("error", static_cast<int>(error))
          .Print();
    }
  }
  void FastModeHint(std::string_view) override {
    std::fprintf(stderr,
                 "kakikomi-cli: the raised bit rate was not confirmed; reset the board and write "
                 "once more with --no-fast\n");
  }

  void Verified(Verify how, uint32_t sum, std::string_view text) override {
    FinishBar();
    if (opt_.json) {
      JsonObject("verify")
          .Add("how", how == Verify::Sum ? "sum" : "read")
          .Add("result", "verified")
          .Add("sum", fmt::format("{:08X}", sum))
          .Add("message", text)
          .Print();
    }
    std::fprintf(stderr, "kakikomi-cli: %.*s\n", static_cast<int>(text.size()), text.data());
    if (how == Verify::Sum) {
      std::fprintf(stderr,
                   "kakikomi-cli: verified: the H8's sum of its flash is %08X, as the image's\n",
                   sum);
    } else {
      std::fprintf(stderr, "kakikomi-cli: verified: every written block read back as written\n");
    }
  }
  void VerifyRead(int64_t done, int64_t total, std::string_view) override {
    if (opt_.quiet || total <= 0) return;
    FinishBar();
    const int64_t tenth = done * 10 / total;
    if (done > 0 && tenth <= verify_tenth_) return;
    verify_tenth_ = tenth;
    std::fprintf(stderr, "kakikomi-cli: verifying: %lld of %lld bytes read back\n",
                 static_cast<long long>(done), static_cast<long long>(total));
  }
  void VerifyMismatched(const VerifyMismatch& m, std::string_view text) override {
    FinishBar();
    if (opt_.json) {
      JsonObject o("verify");
      o.Add("how", m.how == Verify::Sum ? "sum" : "read").Add("result", "mismatch");
      if (m.how == Verify::Sum) {
        o.Add("image_sum", fmt::format("{:08X}", m.image_sum))
            .Add("flash_sum", fmt::format("{:08X}", m.flash_sum));
      }
      if (m.address) {
        o.Add("address", *m.address)
            .Add("written", static_cast<int>(m.written))
            .Add("read", static_cast<int>(m.read));
      }
      o.Add("message", text).Print();
    }
    std::fprintf(stderr, "kakikomi-cli: %.*s\n", static_cast<int>(text.size()), text.data());
    if (m.how == Verify::Sum) {
      std::fprintf(stderr, "kakikomi-cli: the H8's sum of its flash is %08X, the image's %08X\n",
                   m.flash_sum, m.image_sum);
    }
    if (m.address) {
      std::fprintf(stderr,
                   "kakikomi-cli: the flash first differs at 0x%06X: 0x%02X written, 0x%02X read "
                   "back\n",
                   *m.address, m.written, m.read);
    } else {
      std::fprintf(stderr, "kakikomi-cli: %s\n",
                   m.written_blocks_read
                       ? "the written blocks read back as written: the difference lies in the "
                         "erased rest of the flash"
                       : "where they differ could not be read back");
    }
  }
  void NotVerified(Verify how, NotVerifiedWhy why, std::optional<uint8_t> error,
                   std::string_view text) override {
    FinishBar();
    if (opt_.json) {
      JsonObject o("verify");
      o.Add("how", how == Verify::Sum ? "sum" : "read")
          .Add("result", why == NotVerifiedWhy::Silent    ? "silent"
                         : why == NotVerifiedWhy::Refused ? "refused"
                                                          : "garbled");
      if (error) o.Add("error", static_cast<int>(*error));
      o.Add("message", text).Print();
    }
    std::fprintf(stderr, "kakikomi-cli: %.*s\n", static_cast<int>(text.size()), text.data());
    std::string reason = why == NotVerifiedWhy::Silent    ? "no answer to it within 1500 ms"
                         : why == NotVerifiedWhy::Refused ? "the H8's boot program does not take it"
                                                          : "its answer was damaged";
    if (error) reason += fmt::format(" (error code 0x{:02X})", *error);
    std::fprintf(stderr, "kakikomi-cli: the write stands, but it could not be verified: %s\n",
                 reason.c_str());
  }

  void BlockDrawn(float, bool sent, const Progress& p) override {
    if (opt_.json) {
      JsonObject("block")
          .Add("number", p.block)
          .Add("sent", sent)
          // The 3048F's last block carries only what is left of the used length.
          .Add("bytes", sent ? std::min<int64_t>(block_size_, p.bytes_total - p.bytes_sent) : 0)
          .Add("bytes_sent", p.bytes_sent)
          .Add("bytes_total", p.bytes_total)
          .Print();
    }
    json_bytes_sent_ = p.bytes_sent;
    last_total_ = p.bytes_total;
    if (opt_.quiet || p.send_blocks <= 0) return;
    if (!started_) {
      started_ = true;
      t0_ = std::chrono::steady_clock::now();
    }
    last_ = p;
    const int done = p.sent_blocks;
    if (tty_ && !opt_.trace) {
      if (done == last_drawn_) return;
      last_drawn_ = done;
      DrawBar(p);
    } else {
      const int tenth = done * 10 / p.send_blocks;
      if (tenth <= last_tenth_ || done == 0) return;
      last_tenth_ = tenth;
      std::fprintf(stderr, "kakikomi-cli: %d%% (block %d of %d, %lld of %lld bytes sent)\n",
                   tenth * 10, done, p.send_blocks, static_cast<long long>(p.bytes_sent),
                   static_cast<long long>(p.bytes_total));
    }
  }

  void DrawBar(const Progress& p) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    std::string left = p.bytes_sent >= p.bytes_total ? "0:00" : "--:--";
    if (p.bytes_sent > 0 && p.bytes_total > p.bytes_sent) {
      const double secs = elapsed * (p.bytes_total - p.bytes_sent) / p.bytes_sent;
      left = fmt::format("{}:{:02}", static_cast<int>(secs) / 60, static_cast<int>(secs) % 60);
    }
    if (TakeResized() || columns_ == 0) columns_ = StderrColumns();
    const BarState state{.done = p.sent_blocks,
                         .blocks = p.send_blocks,
                         .bytes_sent = p.bytes_sent,
                         .bytes_total = p.bytes_total,
                         .bit_rate = rate_,
                         .left = left};
    // "\x1b[K" clears what a wider line left behind after the terminal
    // narrowed.
    std::fprintf(stderr, "\r%s\x1b[K", BarLine(state, columns_).c_str());
    std::fflush(stderr);
    bar_shown_ = true;
  }

  void DataOutsideFlash(const ChipRow& chip, std::span<const OutsidePart> parts,
                        std::string_view) override {
    EndBar();
    WarnOfOutsideFlash(stderr, chip, parts, opt_.json);
  }

  void FlashFileLoaded(const LoadResult& loaded) override {
    EndBar();
    WarnOfChecksums(stderr, loaded);
    if (!opt_.json) return;
    for (const RecordNote& rec : loaded.records) {
      if (rec.checksum_ok) continue;
      JsonObject("warning")
          .Add("kind", "checksum")
          .Add("line", rec.line)
          .Add("address", static_cast<int64_t>(rec.address))
          .Add("bytes", rec.count)
          .Print();
    }
  }

  void Outcome(const WriteResult& r) override {
    if (r.success && bar_shown_) {
      // The last block's bytes went out after its line was drawn.
      last_.bytes_sent = last_.bytes_total;
      DrawBar(last_);
    }
    EndBar();
    if (r.success && transfer_ms_ && !opt_.quiet) {
      std::fprintf(stderr, "kakikomi-cli: the data took %d ms\n", *transfer_ms_);
    }
    const std::string hint = Hint(r);
    if (opt_.json) {
      // A write that worked has sent every byte, the last block's too.
      JsonObject("outcome")
          .Add("code", static_cast<int>(r.code))
          .Add("success", r.success)
          .Add("meaning", MeaningName(r.id))
          .Add("step", r.step)
          .Add("message", r.message)
          .Add("english", Gloss(r))
          .Add("hint", hint)
          .Add("line_lost", r.line_lost)
          .Add("chip", RowOf(r.chip).name)
          .Add("bytes_sent", r.success ? last_total_ : json_bytes_sent_)
          .Add("seconds", (clock_.TimerMs() - write_start_ms_) / 1000.0)
          .Print();
      return;
    }
    std::fprintf(stdout, "%.*s\n", static_cast<int>(r.message.size()), r.message.data());
    std::fprintf(stdout, "%s\n", Gloss(r).c_str());
    if (!hint.empty()) std::fprintf(stdout, "%s\n", hint.c_str());
    std::fflush(stdout);
    if (!r.line_lost.empty()) {
      std::fprintf(stderr, "kakikomi-cli: the serial device went away: %s\n", r.line_lost.c_str());
    }
  }

  // For the JSON events: the chip's block size, and when the write began.
  void SetJsonContext(int block_size) {
    block_size_ = block_size;
    write_start_ms_ = clock_.TimerMs();
  }

 private:
  // The checks come after the end of programming: every block's bytes are
  // out by then, so the bar is drawn full before their lines go under it.
  void FinishBar() {
    if (bar_shown_) {
      last_.bytes_sent = last_.bytes_total;
      DrawBar(last_);
    }
    EndBar();
  }
  // A terminal program that takes no lock can hold the port too and read
  // the board's answers before the write does: that, when it is so, says
  // more than the outcome's own hint.
  std::string Hint(const WriteResult& r) const {
    return OutcomeHint(r, replies_ ? replies_->first_reply_byte() : std::nullopt);
  }

  void EndBar() {
    if (bar_shown_) {
      std::fputc('\n', stderr);
      bar_shown_ = false;
    }
  }

  const Options& opt_;
  std::string file_;
  const Settings& settings_;
  Clock& clock_;
  const LineWatch* replies_ = nullptr;
  int block_size_ = 0;
  int64_t json_bytes_sent_ = 0;
  int64_t last_total_ = 0;
  int32_t write_start_ms_ = 0;
  bool tty_;
  std::string device_, reason_;
  uint32_t rate_ = 0;
  int value_dialogs_ = 0;
  std::optional<int32_t> transfer_ms_;
  bool started_ = false;
  std::chrono::steady_clock::time_point t0_;
  int last_drawn_ = -1;
  int columns_ = 0;
  Progress last_;
  int last_tenth_ = 0;
  int64_t verify_tenth_ = -1;
  bool bar_shown_ = false;
};

int Usage(const std::string& problem) {
  // The options themselves are told by the generated help.
  std::fprintf(stderr, "kakikomi-cli write: %s\n'kakikomi-cli write --help' lists the options\n",
               problem.c_str());
  return kExitUsage;
}

}  // namespace

int RunWrite(std::vector<std::string> args, std::string dir) {
  SystemPort port;
  MonotonicClock clock;
  return RunWriteOn(std::move(args), std::move(dir), port, clock);
}

int RunWriteOn(std::vector<std::string> args, std::string dir, PortServices& line_port,
               Clock& clock) {
  const std::variant<Options, int> parsed = ParseWriteOptions(args, &dir);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Options& opt = std::get<Options>(parsed);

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
  // The write goes on with the values it holds, as the window's does; the
  // user learns that the next run will not find them.
  settings.OnWriteFailure = [](const std::string& why) {
    std::fprintf(stderr, "kakikomi-cli: warning: a setting was not saved: %s\n", why.c_str());
  };

  Chip chip;
  if (opt.chip) {
    chip = *opt.chip;
  } else {
    chip = ChipFromCpuName(settings.ReadIniInt("CPU", "CPUName", 0));
  }
  if (opt.clock) {
    if (!RowOf(chip).clock_from_user) return Usage("--clock is for the 3069F only");
    const int32_t hundredths = ParseClockEntry(*opt.clock);
    if (hundredths < 1000 || hundredths > 2500) {
      return Usage("--clock " + *opt.clock + ": ｸﾛｯｸは10～25MHzにしてください。 (10 to 25 MHz)");
    }
  }
  WriteMode mode{.fast = opt.fast ? *opt.fast : StoredFastWrite(settings),
                 .rate = 0,
                 .verify = opt.verify               ? *opt.verify
                           : StoredVerify(settings) ? Verify::Sum
                                                    : Verify::None};
  if (opt.verify && *opt.verify != Verify::None && !RowOf(chip).clock_from_user) {
    return Usage("--verify is for the 3069F only");
  }
  if (opt.rate) {
    if (!RowOf(chip).clock_from_user) return Usage("--rate is for the 3069F only");
    // The clock the write will use: the one given, or the stored one.
    const int32_t clock = opt.clock ? ParseClockEntry(*opt.clock) : StoredClock69(settings);
    const std::optional<RateSetting> setting = RateSettingFor(RowOf(chip), clock, *opt.rate);
    if (!setting) {
      return Usage(fmt::format("--rate {}: the {} at {} MHz cannot make it within 2 %", *opt.rate,
                               RowOf(chip).name, ClockText(clock)));
    }
    mode.rate = *opt.rate;
  }
  const std::string text1 = opt.file ? *opt.file : settings.ReadIniString("File", "FLASHFileName");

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
  CliOperator op(opt, text1, settings, clock);
  op.SetHintSource(&replies);
  WriteRequest request;
  request.chip = chip;
  request.mode = mode;
  request.line = StoredLine(settings);
  const std::optional<int> com = ComIndex(opt.port);
  request.line.device_override = com ? ComDeviceName(settings, *com) : opt.port;
  request.clock69 = opt.clock ? ParseClockEntry(*opt.clock) : StoredClock69(settings);
  // Ctrl-C, the terminal closing and a request to terminate ask for it; the
  // write's waits end at once then, the port closed on the way.
  StopSignal stop;
  FlashWriter writer(*port, clock, &stop);

  op.SetJsonContext(RowOf(chip).block_size);
  if (opt.json) {
    JsonObject started("started");
    started.Add("chip", RowOf(chip).name).Add("file", text1);
    if (!request.line.device_override.empty()) started.Add("port", request.line.device_override);
    if (opt.clock) started.Add("clock_mhz", ParseClockEntry(*opt.clock) / 100.0);
    started.Add("save", opt.save).Print();
  }
  // The file is loaded once, here: a file that cannot be loaded, or that
  // leaves the flash erased, is told before the board is talked to.
  if (opt.save) StoreFlashFileName(settings, text1);
  request.flash = LoadFlashImage(text1);
  if (!request.flash.loaded.ok) {
    const LoadResult& loaded = request.flash.loaded;
    const std::string hint = FormatHint(text1);
    op.FlashFileRefused("Error at SetRomImage " + std::to_string(loaded.last_address),
                        hint.empty() ? loaded.reason : hint + " (" + loaded.reason + ")");
    if (opt.json) JsonObject("ended").Add("exit_status", kExitDataErr).Print();
    return kExitDataErr;
  }
  const FlashWriter::FileCheck checked = writer.Check(request, op);
  if (checked.ended) return checked.ended->code;
  request.writer = LoadWriterImage(chip, folder);

  if (!opt.quiet) {
    std::fprintf(stderr, "kakikomi-cli: ブート・モードにしてリセット・スタートしてください。\n");
    std::fprintf(stderr, "kakikomi-cli: writing %s into the %s\n", text1.c_str(),
                 std::string(RowOf(chip).name).c_str());
  }

  // Caught until the end is told, the port closed on the way.
  const EndWatch end_watch(&stop);
  int status = kExitSoftware;
  bool ended_with_outcome = false;
  std::string end_detail;
  try {
    const WriteResult result = writer.Write(request, op);
    ended_with_outcome = true;
    status = result.success ? kExitOk : result.code;
    if (result.id == OutcomeId::WriterUnreadable || result.id == OutcomeId::WriterMalformed) {
      std::fprintf(stderr,
                   "kakikomi-cli: looked for %s/%s: put the writer program for the chip, which "
                   "kakikomi does not ship, there, or name its folder with --dir\n",
                   folder.c_str(), std::string(RowOf(chip).writer_file).c_str());
    }
  } catch (const ProgramEnded& e) {
    end_detail = e.what();
    switch (e.reason) {
      case EndReason::PortOpenFailed:
        if (!op.port_reported && !op.open_device().empty()) {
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
                       "kakikomi-cli: the write ended: interrupted (%s): the flash holds part of "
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
    if (!op.open_reason().empty()) ended.Add("reason", op.open_reason());
    ended.Add("detail", end_detail).Print();
  }
  return status;
}

}  // namespace kakikomi::cli
