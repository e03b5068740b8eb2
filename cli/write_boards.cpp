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

#include "cli/cli_operator.h"
#include "cli/console.h"
#include "cli/json_lines.h"
#include "cli/outcome_hints.h"
#include "cli/progress_bar.h"
#include "cli/record_warnings.h"
#include "cli/verbs.h"
#include "cli/write_json.h"
#include "cli/write_sink.h"
#include "flashwrite/flash_writer.h"
#include "serial/line_watch.h"
#include "serial/stop_signal.h"

namespace kakikomi::cli {

// Boards that agree give their common status, so 65 and 65 give 65; a mix such as 0 and 65 gives
// kExitSomeBoardsFailed. No board at all counts as success.
int CombinedStatus(const std::vector<int>& statuses) {
  if (statuses.empty()) return kExitOk;
  const bool alike =
      std::all_of(statuses.begin(), statuses.end(), [&](int s) { return s == statuses.front(); });
  return alike ? statuses.front() : kExitSomeBoardsFailed;
}

// Shortens "/dev/ttyUSB0" to "ttyUSB0" for the display, and keeps the given name where the path
// has no last part or where two boards would show the same name.
std::vector<std::string> ShortPortNames(const std::vector<std::string>& given) {
  std::vector<std::string> names;
  for (const std::string& g : given) {
    const std::string last = std::filesystem::path(g).filename().string();
    names.push_back(last.empty() ? g : last);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::count(names.begin(), names.end(), names[i]) > 1) {
      // The other bearers of the name are changed first, as the comparison needs names[i] still
      // short. "/a/x" and "/b/x" both go back to their full paths; equal given names stay equal.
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
  // bars_ is sized from names_, not from the parameter, which has been moved from by then; that
  // relies on names_ being declared before bars_.
  BoardsDisplay(bool terminal, bool quiet, std::vector<std::string> names, int block_bytes)
      : terminal_(terminal),
        quiet_(quiet),
        names_(std::move(names)),
        block_bytes_(block_bytes),
        bars_(names_.size()) {
    // The longest name sets the column in which the text of every board starts.
    for (const std::string& n : names_) width_ = std::max(width_, n.size());
  }

  // A line of board (or of the run, board < 0) that must be seen even when quiet.
  void Line(int board, const std::string& text) {
    // Held over clearing, printing and redrawing, so another board's thread cannot print between
    // them and upset the cursor.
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
  // Takes no lock itself: Line locks mutex_, and locking it twice in one thread is not allowed.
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
    // The clock of the time left starts at the first block, so the wait for the board and the
    // dialogue before it do not slow the estimate.
    if (!b.started) {
      b.started = true;
      b.t0 = std::chrono::steady_clock::now();
    }
    // Kept even when nothing is printed, since Redraw draws from it later on another thread.
    b.p = p;
    if (terminal_) return;  // drawn by Redraw
    // Rounded down: 7 of 32 blocks is tenth 2, told as 20%. Blocks that stay in the same tenth
    // print nothing, and a jump over several tenths prints one line.
    const int tenth = p.sent_blocks * 10 / p.send_blocks;
    if (tenth <= b.last_tenth || p.sent_blocks == 0) return;
    b.last_tenth = tenth;
    // bytes_sent stops short of the block now going out, so that block is added, capped at the
    // total because the last one may be partly filled.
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
    // A word here makes DrawLocked show it in place of the bar; nothing is printed until the next
    // redraw.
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
    // Forgets the lines drawn, so a later Clear would not move up and wipe them.
    drawn_ = 0;
  }

 private:
  // The state of one board, written by its thread and read by whichever thread draws, under
  // mutex_.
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
    // With no bars on the screen the cursor must stay put; a count of 0 in the escape sequence
    // would still move it up a line on common terminals.
    if (drawn_ == 0) return;
    // Moves up by the number of bars drawn, goes to the first column and clears to the end of the
    // screen. Each bar ends in a newline, so the cursor rests one line below the last one.
    std::fprintf(stderr, "\x1b[%dA\r\x1b[J", drawn_);
    drawn_ = 0;
  }

  // The caller holds mutex_ and has called Clear, so the cursor stands where the first bar goes.
  void DrawLocked() {
    if (!terminal_ || quiet_) return;
    // The width is asked for at the first drawing and after a resize, and kept otherwise.
    if (TakeResized() || columns_ == 0) columns_ = StderrColumns();
    // What is left beside the name and its two spaces: 80 columns and a name of 7 leave 71, of
    // which BarLine uses at most 70. The floor of 20 keeps a bar on narrow terminals.
    const int room = std::max(20, columns_ - static_cast<int>(width_) - 2);
    for (std::size_t i = 0; i < bars_.size(); ++i) {
      const Bar& b = bars_[i];
      std::string line;
      // A board that ended before its first block has its end word shown, not the waiting text.
      if (!b.started && b.end.empty()) {
        line = "waiting for the board";
      } else {
        // Covers the cases without an estimate: all bytes out, or none yet.
        std::string left = b.p.bytes_sent >= b.p.bytes_total ? "0:00" : "--:--";
        if (b.started && b.p.bytes_sent > 0 && b.p.bytes_total > b.p.bytes_sent) {
          const double elapsed =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - b.t0).count();
          // Assumes the rate so far goes on: 2000 of 8000 bytes in 10 seconds leave 30 seconds,
          // shown as "0:30".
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
    // One line was printed for each bar, so this is how far the next Clear must go up.
    drawn_ = static_cast<int>(bars_.size());
  }

  bool terminal_, quiet_;
  std::vector<std::string> names_;
  int block_bytes_;
  std::vector<Bar> bars_;
  std::size_t width_ = 0;
  int columns_ = 0;
  int drawn_ = 0;
  // Guards bars_, columns_ and drawn_, and keeps the output of the threads apart. The other
  // members do not change after construction, so quiet_ may be read without it.
  std::mutex mutex_;
};

// What one board's write ended with, for the table and the status.
struct BoardEnd {
  // Starts as a failure, so an end that was never filled in cannot count as a written board.
  int status = kExitSoftware;
  std::string outcome;  // the board's exit status, as text
  std::string message;
  int64_t bytes = 0;
  double seconds = 0;
};

// One board's place in the shared display: its lines led by its name, its
// bar among the others.
class BoardSink final : public WriteSink {
 public:
  BoardSink(BoardsDisplay& display, int index, bool quiet, bool erase)
      : display_(display), index_(index), quiet_(quiet), erase_(erase) {}

  void Line(const std::string& text) override { display_.Line(index_, text); }
  bool quiet() const override { return quiet_; }
  void Rate(uint32_t bit_rate) override { display_.Rate(index_, bit_rate); }
  void Blocks(const Progress& p) override { display_.Blocks(index_, p); }
  void Finish() override {}
  // The bar's word, and a failure's message and hint above the bars; the
  // table at the end tells each board's outcome, with --json too.
  void Outcome(const WriteResult& r, const std::string& hint, bool) override {
    display_.Done(index_, r.success,
                  r.success ? (erase_ ? "erased" : "written") : "failed: " + Gloss(r));
    if (r.success) return;
    Line(fmt::format("{} ({})", r.message, Gloss(r)));
    if (!hint.empty()) Line(hint);
  }
  void BreakBar() override {}

 private:
  BoardsDisplay& display_;
  int index_;
  bool quiet_, erase_;
};

// The end of a board's write that ended the program, for its line, its
// table row and its event.
RunEnd BoardEndOf(const ProgramEnded& e, const CliOperator& op) {
  RunEnd end;
  end.reason = e.what();
  end.detail = e.what();
  end.device = op.open_device();
  if (e.reason == EndReason::PortOpenFailed) {
    end.status = kExitUnavailable;
    end.reason = fmt::format("cannot open {}: {}", op.open_device(),
                             op.open_reason().empty() ? end.reason : op.open_reason());
    end.hint = op.port_hint();
  } else if (CaughtEnd()) {
    end.status = 128 + CaughtEnd();
    end.signal = CaughtEnd();
    end.reason = EndWords(CaughtEnd());
  } else {
    end.status = kExitSoftware;
  }
  return end;
}

BoardEnd WriteOneBoard(const WriteOptions& opt, const SettingsSnapshot& settings,
                       const WriteRequest& base, const std::string& name, BoardLine line,
                       BoardsDisplay& display, int index, StopSignal& stop) {
  if (opt.json) JsonObject::SetThreadPort(name);
  LineWatch replies(*line.port);
  BoardSink sink(display, index, opt.quiet, opt.erase);
  // The check after the blocks is the 3069F's.
  const Verify check =
      RowOf(base.chip).clock_from_user && !opt.erase ? base.mode.verify : Verify::None;
  CliOperator op(opt, settings, *line.clock, base.chip, replies, check, sink);
  FlashWriter writer(replies, *line.clock, &stop);
  const int32_t t0 = line.clock->TimerMs();
  BoardEnd end;
  try {
    const WriteResult r = opt.erase ? writer.Erase(base, op) : writer.Write(base, op);
    end.status = op.status();
    end.message = std::string(r.message);
  } catch (const ProgramEnded& e) {
    op.Ended();
    const RunEnd ended = BoardEndOf(e, op);
    end.status = ended.status;
    end.message = ended.reason;
    display.Done(index, false, "ended: " + ended.reason);
    if (opt.json) JsonEnded(ended);
  }
  end.outcome = std::to_string(end.status);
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
    // UTF-8 continuation bytes have the form 10xxxxxx and add no width, so a kanji of three bytes
    // counts once, by its first byte, as two columns.
    if ((c & 0xC0) == 0x80) continue;
    // A CJK character takes two columns; a half-width katakana one.
    n += c >= 0xE0 &&
                 !(c == 0xEF && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xBD)
             ? 2
             : 1;
  }
  return n;
}

// Done by hand because the width in a printf format counts bytes, which would leave Japanese
// columns out of line. A text wider than the column is returned whole.
std::string Pad(const std::string& s, std::size_t width) {
  const std::size_t w = Width(s);
  return s + std::string(w < width ? width - w : 0, ' ');
}

// Goes over the rows twice, first for the widest cell of each column and then to print. names must
// have at least as many entries as ends.
void PrintTable(std::FILE* out, const std::vector<std::string>& names,
                const std::vector<BoardEnd>& ends) {
  std::vector<std::vector<std::string>> rows{{"port", "outcome", "message", "bytes", "seconds"}};
  for (std::size_t i = 0; i < ends.size(); ++i) {
    rows.push_back({names[i], ends[i].outcome, ends[i].message, std::to_string(ends[i].bytes),
                    fmt::format("{:.1f}", ends[i].seconds)});
  }
  // One width for each heading; a sixth column needs this raised, or the loop below writes past
  // the end.
  std::vector<std::size_t> widths(5, 0);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // The last cell is not padded, so lines have no trailing spaces.
      line += c + 1 < row.size() ? Pad(row[c], widths[c]) + "  " : row[c];
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
  // Flushed here because a failed write to a buffered stream may not show before that. The loss is
  // noted for the check in WriteBoards, and the error flag is cleared so it does not mark later
  // output as failed.
  if (std::fflush(out) != 0 || std::ferror(out)) {
    if (out == stdout) NoteStdoutLost();
    std::clearerr(out);
  }
}

// One round: a thread per board, the display redrawn while they run, the
// stop handed to every board once an end is caught.
std::vector<BoardEnd> RunRound(const WriteOptions& board_opt, const SettingsSnapshot& settings,
                               const WriteRequest& request, const std::vector<std::string>& names,
                               const std::vector<std::string>& devices, const BoardSeams& seams,
                               BoardsDisplay& display, int round) {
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
  return ends;
}

struct Round {
  int number;
  int boards, written;
  int status;
};

// After --repeat's last round: how many boards of how many were done.
void PrintRounds(std::FILE* table, const std::vector<Round>& rounds, bool erase) {
  if (StdoutLost()) table = stderr;
  int boards = 0, written = 0;
  for (const Round& r : rounds) boards += r.boards, written += r.written;
  const char* done_word = erase ? "erased" : "written";
  std::fprintf(table, "%zu round%s, %d of %d boards %s\n", rounds.size(),
               rounds.size() == 1 ? "" : "s", written, boards, done_word);
  for (const Round& r : rounds) {
    std::fprintf(table, "round %d: %d of %d %s (exit status %d)\n", r.number, r.written, r.boards,
                 done_word, r.status);
  }
  std::fflush(table);
}

}  // namespace

int WriteBoards(const WriteOptions& opt, const SettingsSnapshot& settings,
                const WriteRequest& request, const std::vector<std::string>& names,
                const std::vector<std::string>& devices, const BoardSeams& seams) {
  // One handle and one port are stored under [COM]: with several boards
  // none is, and nothing else of a board's write is; a board written round
  // after round stores its port as one write does.
  WriteOptions board_opt = opt;
  board_opt.save = opt.save && devices.size() == 1 && opt.ports.size() == 1;
  const std::vector<std::string> shown = ShortPortNames(names);
  // With --json stdout is the events': the table goes to stderr.
  std::FILE* table = opt.json ? stderr : stdout;
  std::vector<int> all;
  std::vector<Round> rounds;
  for (int round = 1;; ++round) {
    if (opt.repeat) {
      if (!opt.quiet) std::fprintf(stderr, "kakikomi-cli: round %d\n", round);
      if (opt.json) JsonRound(round);
    }
    BoardsDisplay display(StderrIsTerminal(), opt.quiet, shown, RowOf(request.chip).block_size);
    const std::vector<BoardEnd> ends =
        RunRound(board_opt, settings, request, names, devices, seams, display, round);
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
    if (opt.json) JsonSummary(round, static_cast<int>(ends.size()), written, status);
    if (!opt.repeat || CaughtEnd()) break;
    std::fprintf(stderr,
                 "kakikomi-cli: round %d done: put the next %zu boards into boot mode, reset "
                 "them and press Enter (Ctrl-C or the end of input ends)\n",
                 round, devices.size());
    if (!seams.next_round()) break;
  }
  if (opt.repeat) PrintRounds(table, rounds, opt.erase);
  return CombinedStatus(all);
}

}  // namespace kakikomi::cli
