#include "cli/write_sink.h"

#include <cstdio>

#include "cli/console.h"
#include "cli/json_lines.h"
#include "cli/outcome_hints.h"

namespace kakikomi::cli {

void ConsoleSink::Line(const std::string& text) {
  // A line told under the bar: the bar's line is ended first.
  bar_.End();
  std::fprintf(stderr, "kakikomi-cli: %s\n", text.c_str());
}

void ConsoleSink::Outcome(const WriteResult& r, const std::string& hint, bool json) {
  // The last block's bytes went out after its line was drawn.
  if (r.success) {
    bar_.Finish();
  } else {
    bar_.End();
  }
  // The outcome event takes the place of the lines on stdout.
  if (json) return;
  std::fprintf(stdout, "%.*s\n", static_cast<int>(r.message.size()), r.message.data());
  std::fprintf(stdout, "%s\n", Gloss(r).c_str());
  if (!hint.empty()) std::fprintf(stdout, "%s\n", hint.c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    NoteStdoutLost();
    std::clearerr(stdout);
  }
  if (!r.line_lost.empty()) Line("the serial device went away: " + r.line_lost);
}

}  // namespace kakikomi::cli
