#include "cli/write_boards.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/console.h"
#include "cli/json_lines.h"
#include "cli/outcome_hints.h"
#include "cli/progress_bar.h"
#include "cli/record_warnings.h"
#include "cli/verbs.h"
#include "cli/write_answers.h"
#include "cli/write_json.h"
#include "flashwrite/flash_writer.h"
#include "serial/line_watch.h"
#include "serial/stop_signal.h"

namespace kakikomi::cli {

int CombinedStatus(const std::vector<int>& statuses) {
  if (statuses.empty()) return kExitOk;
  const bool alike =
      std::all_of(statuses.begin(), statuses.end(), [&](int s) { return s == statuses.front(); });
  return alike ? statuses.front() : kExitSomeBoardsFailed;
}

std::vector<std::string> ShortPortNames(const std::vector<std::string>& given) {
  std::vector<std::string> names;
  for (const std::string& g : given) {
    const std::string last = std::filesystem::path(g).filename().string();
    names.push_back(last.empty() ? g : last);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::count(names.begin(), names.end(), names[i]) > 1) {
      for (std::size_t j = 0; j < names.size(); ++j) {
        if (names[j] == names[i] && j != i) names[j] = given[j];
      }
      names[i] = given[i];
    }
  }
  return names;
}

namespace {

// The boards' lines on stderr. On a terminal one bar line per board at the
// bottom, redrawn together; a line told goes above them. Elsewhere each
// line, progress at each tenth too, led by its board's name.
class BoardsDisplay {
 public:
  BoardsDisplay(bool terminal, bool quiet, std::vector<std::string> names, int block_bytes)
      : terminal_(terminal),
        quiet_(quiet),
        names_(std::move(names)),
        block_bytes_(block_bytes),
        bars_(names_.size()) {
    for (const std::string& n : names_) width_ = std::max(width_, n.size());
  }

  // A line of board (or of the run, board < 0) that must be seen even when quiet.
  void Line(int board, const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Clear();
    if (board < 0) {
      std::fprintf(stderr, "kakikomi-cli: %s\n", text.c_str());
    } else {
      std::fprintf(stderr, "kakikomi-cli: %-*s  %s\n", static_cast<int>(width_),
                   names_[static_cast<std::size_t>(board)].c_str(), text.c_str());
    }
    DrawLocked();
  }
  void Note(int board, const std::string& text) {
    if (!quiet_) Line(board, text);
  }

  void Rate(int board, uint32_t rate) {
    const std::lock_guard<std::mutex> lock(mutex_);
    bars_[static_cast<std::size_t>(board)].bit_rate = rate;
  }

  void Blocks(int board, const Progress& p) {
    if (quiet_ || p.send_blocks <= 0) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    Bar& b = bars_[static_cast<std::size_t>(board)];
    if (!b.started) {
      b.started = true;
      b.t0 = std::chrono::steady_clock::now();
    }
    b.p = p;
    if (terminal_) return;  // drawn by Redraw
    const int tenth = p.sent_blocks * 10 / p.send_blocks;
    if (tenth <= b.last_tenth || p.sent_blocks == 0) return;
    b.last_tenth = tenth;
    const int64_t through = std::min<int64_t>(p.bytes_sent + block_bytes_, p.bytes_total);
    std::fprintf(stderr, "kakikomi-cli: %-*s  %d%% (block %d of %d, %lld of %lld bytes sent)\n",
                 static_cast<int>(width_), names_[static_cast<std::size_t>(board)].c_str(),
                 tenth * 10, p.sent_blocks, p.send_blocks, static_cast<long long>(through),
                 static_cast<long long>(p.bytes_total));
  }

  void Done(int board, bool success, const std::string& word) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Bar& b = bars_[static_cast<std::size_t>(board)];
    if (success) b.p.bytes_sent = b.p.bytes_total, b.p.sent_blocks = b.p.send_blocks;
    b.end = word;
  }

  // The bars as they stand, on a terminal.
  void Redraw() {
    const std::lock_guard<std::mutex> lock(mutex_);
    Clear();
    DrawLocked();
  }

  // The bars' last state stays on the screen; lines after it go under it.
  void Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    Clear();
    DrawLocked();
    drawn_ = 0;
  }

 private:
  struct Bar {
    Progress p;
    uint32_t bit_rate = 0;
    bool started = false;
    std::chrono::steady_clock::time_point t0;
    int last_tenth = 0;
    std::string end;  // the outcome's word once the board is done
  };

  // Takes the cursor back to the first bar's line and clears below it.
  void Clear() {
    if (drawn_ == 0) return;
    std::fprintf(stderr, "\x1b[%dA\r\x1b[J", drawn_);
    drawn_ = 0;
  }

  void DrawLocked() {
    if (!terminal_ || quiet_) return;
    if (TakeResized() || columns_ == 0) columns_ = StderrColumns();
    const int room = std::max(20, columns_ - static_cast<int>(width_) - 2);
    for (std::size_t i = 0; i < bars_.size(); ++i) {
      const Bar& b = bars_[i];
      std::string line;
      if (!b.started && b.end.empty()) {
        line = "waiting for the board";
      } else {
        std::string left = b.p.bytes_sent >= b.p.bytes_total ? "0:00" : "--:--";
        if (b.started && b.p.bytes_sent > 0 && b.p.bytes_total > b.p.bytes_sent) {
          const double elapsed =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - b.t0).count();
          const double secs = elapsed * (b.p.bytes_total - b.p.bytes_sent) / b.p.bytes_sent;
          left = fmt::format("{}:{:02}", static_cast<int>(secs) / 60, static_cast<int>(secs) % 60);
        }
        const BarState state{.done = b.p.sent_blocks,
                             .blocks = b.p.send_blocks,
                             .bytes_sent = b.p.bytes_sent,
                             .bytes_total = b.p.bytes_total,
                             .bit_rate = b.bit_rate,
                             .left = left};
        // A line that wrapped would throw the count of lines to go back.
        line = b.end.empty() ? BarLine(state, room)
                             : b.end.substr(0, static_cast<std::size_t>(room - 1));
      }
      std::fprintf(stderr, "%-*s  %s\x1b[K\n", static_cast<int>(width_), names_[i].c_str(),
                   line.c_str());
    }
    std::fflush(stderr);
    drawn_ = static_cast<int>(bars_.size());
  }

  bool terminal_, quiet_;
  std::vector<std::string> names_;
  int block_bytes_;
  std::vector<Bar> bars_;
  std::size_t width_ = 0;
  int columns_ = 0;
  int drawn_ = 0;
  std::mutex mutex_;
};

// What one board's write ended with, for the table and the status.
struct BoardEnd {
  int status = kExitSoftware;
  std::string outcome;  // the board's exit status, as text
  std::string message;
  int64_t bytes = 0;
  double seconds = 0;
};

// The operator of one board's write: the command line's answers, its lines
// through the display, its events with the board's port in each.
class BoardOperator final : public WriteOperator {
 public:
  BoardOperator(const WriteOptions& o, const Settings& settings, Clock& clock, Chip chip,
                const LineWatch& replies, BoardsDisplay& display, int index, Verify check)
      : answers_(o, settings),
        display_(display),
        replies_(replies),
        index_(index),
        quiet_(o.quiet),
        block_bytes_(RowOf(chip).block_size),
        check_asked_(check != Verify::None && o.verify == check),
        check_(check == Verify::None ? CheckEnd::None : CheckEnd::NotRun) {
    if (o.json) json_.emplace(clock, RowOf(chip).block_size);
  }

  Answer Ask(Question q, std::string_view text) override {
    const Answer a = WriteAnswers::To(q);
    if (q == Question::SendFailed || !quiet_) {
      display_.Line(index_, fmt::format("{} -> {}", text, a == Answer::Abort ? "Abort" : "No"));
    }
    if (json_) json_->Asked(q, a);
    return a;
  }
  int32_t SettleClock(const ClockQuestion& q) override {
    const ClockAnswer a = answers_.Clock(q);
    if (json_) json_->ClockSettled(a);
    return a.clock;
  }
  void Tell(Notice n, std::string_view text) override {
    display_.Line(index_, std::string(text));
    if (json_) json_->Told(n, text);
  }
  void SendFailed(std::string_view reason) override {
    if (!reason.empty()) display_.Line(index_, fmt::format("the send failed: {}", reason));
  }
  void OpenFailed(std::string_view device, std::string_view reason) override {
    answers_.OpenFailed(device, reason);
  }
  void PortOpened(std::string_view device, int handle) override {
    answers_.PortOpened(device, handle);
  }
  void SerialSettingsDialog(ComSettings&, int16_t&) override {
    const UnopenedPort u = answers_.Unopened();
    display_.Line(index_,
                  fmt::format("cannot open the port {}: {}", u.device.empty() ? "(none)" : u.device,
                              u.reason.empty() ? "no reason given" : u.reason));
    answers_.EndAtSettingsDialog(*this);
  }
  void RateMatched(uint32_t bit_rate) override {
    display_.Rate(index_, bit_rate);
    if (json_) json_->RateMatched(bit_rate);
  }
  void RateRaised(uint32_t bit_rate) override {
    display_.Rate(index_, bit_rate);
    display_.Note(index_, fmt::format("the line runs at {} bit/s from here", bit_rate));
    if (json_) json_->RateRaised(bit_rate);
  }
  void InquiryReplied(std::span<const uint8_t> reply, std::string_view) override {
    if (json_) json_->InquiryReplied(reply);
  }
  void ClockMeasured(int mhz) override {
    display_.Note(index_, fmt::format("target clock {} MHz", mhz));
    if (json_) json_->ClockMeasured(mhz);
  }
  void FastRateRefused(uint32_t asked, uint32_t going_on_at, uint8_t error,
                       std::string_view) override {
    display_.Line(index_, fmt::format("the H8 refused {} bit/s (error 0x{:02X}); going on at {} "
                                      "bit/s",
                                      asked, error, going_on_at));
    if (json_) json_->FastRateRefused(asked, going_on_at, error);
  }
  void FastModeHint(std::string_view) override {
    display_.Line(index_, "the fast write did not get through; write it once more with --no-fast");
  }
  void Verified(Verify how, uint32_t sum, std::string_view text) override {
    check_ = CheckEnd::Verified;
    display_.Line(index_, std::string(text));
    if (json_) json_->Verified(how, sum, text);
  }
  void VerifyMismatched(const VerifyMismatch& m, std::string_view text) override {
    check_ = CheckEnd::Differs;
    display_.Line(index_, std::string(text));
    if (json_) json_->VerifyMismatched(m, text);
  }
  void NotVerified(Verify how, NotVerifiedWhy why, std::optional<uint8_t> error,
                   std::string_view text) override {
    display_.Line(index_, fmt::format("{} (the write stands, but it could not be verified)", text));
    if (json_) json_->NotVerified(how, why, error, text);
  }
  void BlockDrawn(float, bool sent, const Progress& p) override {
    if (json_) json_->BlockDrawn(sent, p);
    display_.Blocks(index_, p);
    bytes_ = p.bytes_sent;
    if (sent) bytes_ = std::min<int64_t>(p.bytes_total, p.bytes_sent + block_bytes());
    total_ = p.bytes_total;
  }
  // The file is one: its warnings were told once, when it was loaded.
  void FlashFileLoaded(const LoadResult&) override {}
  void Outcome(const WriteResult& r) override {
    result = r;
    hint = OutcomeHint(r, replies_.first_reply_byte(), answers_.clock_source());
    status = ExitStatusOf(r, check_, check_asked_);
    if (r.success) bytes_ = total_;
    if (json_) json_->Outcome(r, hint, check_, status);
  }
  void Ended() {
    if (json_) json_->Flush();
  }

  const WriteAnswers& answers() const { return answers_; }
  int64_t bytes() const { return bytes_; }

  std::optional<WriteResult> result;
  std::string hint;
  int status = kExitSoftware;

 private:
  int block_bytes() const { return block_bytes_; }

  WriteAnswers answers_;
  BoardsDisplay& display_;
  const LineWatch& replies_;
  std::optional<JsonReporter> json_;
  int index_;
  bool quiet_;
  int block_bytes_;
  int64_t bytes_ = 0, total_ = 0;
  bool check_asked_;
  CheckEnd check_;
};

BoardEnd WriteOneBoard(const WriteOptions& opt, const Settings& settings, const WriteRequest& base,
                       const std::string& name, BoardLine line, BoardsDisplay& display, int index,
                       StopSignal& stop) {
  if (opt.json) JsonObject::SetThreadPort(name);
  LineWatch replies(*line.port);
  // The check after the blocks is the 3069F's.
  const Verify check =
      RowOf(base.chip).clock_from_user && !opt.erase ? base.mode.verify : Verify::None;
  BoardOperator op(opt, settings, *line.clock, base.chip, replies, display, index, check);
  FlashWriter writer(replies, *line.clock, &stop);
  const int32_t t0 = line.clock->TimerMs();
  BoardEnd end;
  try {
    const WriteResult r = opt.erase ? writer.Erase(base, op) : writer.Write(base, op);
    end.status = op.status;
    if (end.status == kExitNotVerified) {
      display.Line(
          index, fmt::format("the check asked for did not run: exit status {}", kExitNotVerified));
    }
    end.outcome = std::to_string(end.status);
    end.message = std::string(r.message);
    display.Done(
        index, r.success,
        r.success ? (opt.erase ? "erased" : "written") : fmt::format("failed: {}", Gloss(r)));
    if (!r.success) {
      display.Line(index, fmt::format("{} ({})", r.message, Gloss(r)));
      if (!op.hint.empty()) display.Line(index, op.hint);
    }
  } catch (const ProgramEnded& e) {
    op.Ended();
    std::string reason = e.what();
    if (e.reason == EndReason::PortOpenFailed) {
      end.status = kExitUnavailable;
      reason = op.answers().open_reason().empty() ? reason : op.answers().open_reason();
      reason = fmt::format("cannot open {}: {}", op.answers().open_device(), reason);
    } else if (CaughtEnd()) {
      end.status = 128 + CaughtEnd();
      reason = EndWords(CaughtEnd());
    } else {
      end.status = kExitSoftware;
    }
    end.outcome = std::to_string(end.status);
    end.message = reason;
    display.Done(index, false, "ended: " + reason);
    if (opt.json) {
      JsonObject ended("ended");
      ended.Add("exit_status", end.status);
      if (CaughtEnd()) ended.Add("signal", EndSignalName(CaughtEnd()));
      if (!op.answers().open_device().empty()) ended.Add("device", op.answers().open_device());
      ended.Add("reason", reason).Add("detail", std::string(e.what())).Print();
    }
  }
  end.bytes = op.bytes();
  end.seconds = (line.clock->TimerMs() - t0) / 1000.0;
  JsonObject::SetThreadPort("");
  return end;
}

// Columns of text whose width counts characters, not bytes: the messages
// are Japanese.
std::size_t Width(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;
    // A CJK character takes two columns; a half-width katakana one.
    n += c >= 0xE0 &&
                 !(c == 0xEF && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xBD)
             ? 2
             : 1;
  }
  return n;
}

std::string Pad(const std::string& s, std::size_t width) {
  const std::size_t w = Width(s);
  return s + std::string(w < width ? width - w : 0, ' ');
}

void PrintTable(std::FILE* out, const std::vector<std::string>& names,
                const std::vector<BoardEnd>& ends) {
  std::vector<std::vector<std::string>> rows{{"port", "outcome", "message", "bytes", "seconds"}};
  for (std::size_t i = 0; i < ends.size(); ++i) {
    rows.push_back({names[i], ends[i].outcome, ends[i].message, std::to_string(ends[i].bytes),
                    fmt::format("{:.1f}", ends[i].seconds)});
  }
  std::vector<std::size_t> widths(5, 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += c + 1 < row.size() ? Pad(row[c], widths[c]) + "  " : row[c];
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    if (out == stdout) NoteStdoutLost();
    std::clearerr(out);
  }
}

}  // namespace

int WriteBoards(const WriteOptions& opt, const Settings& settings, const WriteRequest& request,
                const std::vector<std::string>& names, const std::vector<std::string>& devices,
                const BoardSeams& seams) {
  // One handle and one port are stored under [COM]: with several boards
  // none is, and nothing else of a board's write is; a board written round
  // after round stores its port as one write does.
  WriteOptions board_opt = opt;
  board_opt.save = opt.save && devices.size() == 1 && opt.ports.size() == 1;
  const std::vector<std::string> shown = ShortPortNames(names);
  // With --json stdout is the events': the table goes to stderr.
  std::FILE* table = opt.json ? stderr : stdout;
  std::vector<int> all;
  struct Round {
    int number;
    int boards, written;
    int status;
  };
  std::vector<Round> rounds;
  for (int round = 1;; ++round) {
    if (opt.repeat) {
      if (!opt.quiet) std::fprintf(stderr, "kakikomi-cli: round %d\n", round);
      if (opt.json) JsonObject("round").Add("round", round).Print();
    }
    BoardsDisplay display(StderrIsTerminal(), opt.quiet, shown, RowOf(request.chip).block_size);
    std::vector<std::unique_ptr<StopSignal>> stops;
    std::vector<BoardEnd> ends(devices.size());
    std::vector<BoardLine> lines;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      stops.push_back(std::make_unique<StopSignal>());
      lines.push_back(seams.line(devices[i], static_cast<int>(i), round));
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t done = 0;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      threads.emplace_back([&, i] {
        WriteRequest req = request;
        req.line.device_override = devices[i];
        BoardEnd end = WriteOneBoard(board_opt, settings, req, names[i], lines[i], display,
                                     static_cast<int>(i), *stops[i]);
        const std::lock_guard<std::mutex> lock(mutex);
        ends[i] = std::move(end);
        ++done;
        cv.notify_all();
      });
    }
    {
      // A stop asked for (Ctrl-C, a hang-up, SIGTERM) reaches every board;
      // each closes its port on its way out.
      std::unique_lock<std::mutex> lock(mutex);
      bool stopped = false;
      while (done < devices.size()) {
        cv.wait_for(lock, std::chrono::milliseconds(100));
        if (!stopped && CaughtEnd()) {
          stopped = true;
          for (auto& s : stops) s->Request();
        }
        lock.unlock();
        display.Redraw();
        lock.lock();
      }
    }
    for (std::thread& t : threads) t.join();
    display.Close();

    std::vector<int> statuses;
    int written = 0;
    for (const BoardEnd& e : ends) {
      statuses.push_back(e.status);
      all.push_back(e.status);
      written += e.status == kExitOk;
    }
    const int status = CombinedStatus(statuses);
    rounds.push_back({round, static_cast<int>(ends.size()), written, status});
    if (opt.repeat && !opt.quiet) std::fprintf(table, "round %d:\n", round);
    PrintTable(table, shown, ends);
    // A reader of stdout that has gone: the outcomes are told where they
    // are read.
    if (table == stdout && StdoutLost()) PrintTable(stderr, shown, ends);
    if (opt.json) {
      JsonObject("summary")
          .Add("round", round)
          .Add("boards", static_cast<int>(ends.size()))
          .Add("written", written)
          .Add("exit_status", status)
          .Print();
    }
    if (!opt.repeat || CaughtEnd()) break;
    std::fprintf(stderr,
                 "kakikomi-cli: round %d done: put the next %zu boards into boot mode, reset "
                 "them and press Enter (Ctrl-C or the end of input ends)\n",
                 round, devices.size());
    if (!seams.next_round()) break;
  }
  const int status = CombinedStatus(all);
  if (opt.repeat) {
    if (table == stdout && StdoutLost()) table = stderr;
    int boards = 0, written = 0;
    for (const Round& r : rounds) boards += r.boards, written += r.written;
    const char* done_word = opt.erase ? "erased" : "written";
    std::fprintf(table, "%zu round%s, %d of %d boards %s\n", rounds.size(),
                 rounds.size() == 1 ? "" : "s", written, boards, done_word);
    for (const Round& r : rounds) {
      std::fprintf(table, "round %d: %d of %d %s (exit status %d)\n", r.number, r.written, r.boards,
                   done_word, r.status);
    }
    std::fflush(table);
  }
  return status;
}

}  // namespace kakikomi::cli
