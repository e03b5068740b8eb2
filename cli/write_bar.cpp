#include "cli/write_bar.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/console.h"
#include "cli/progress_bar.h"

namespace kakikomi::cli {

void WriteBar::BlockDrawn(const Progress& p) {
  if (quiet_ || p.send_blocks <= 0) return;
  if (!started_) {
    started_ = true;
    t0_ = std::chrono::steady_clock::now();
  }
  last_ = p;
  const int done = p.sent_blocks;
  if (terminal_) {
    if (done == last_drawn_) return;
    last_drawn_ = done;
    Draw(p);
  } else {
    const int tenth = done * 10 / p.send_blocks;
    if (tenth <= last_tenth_ || done == 0) return;
    last_tenth_ = tenth;
    // A block is reported as it goes out: the bytes named are those up to
    // the end of the block the line names, the last one ending at the total.
    const int64_t through = std::min<int64_t>(p.bytes_sent + block_bytes_, p.bytes_total);
    std::fprintf(stderr, "kakikomi-cli: %d%% (block %d of %d, %lld of %lld bytes sent)\n",
                 tenth * 10, done, p.send_blocks, static_cast<long long>(through),
                 static_cast<long long>(p.bytes_total));
  }
}

void WriteBar::Draw(const Progress& p) {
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
  shown_ = true;
}

void WriteBar::Finish() {
  if (shown_) {
    last_.bytes_sent = last_.bytes_total;
    Draw(last_);
  }
  End();
}

void WriteBar::End() {
  if (shown_) {
    std::fputc('\n', stderr);
    shown_ = false;
  }
}

}  // namespace kakikomi::cli
