// Where one board's write speaks: the lines on stderr, the progress, and the
// outcome. A write on one port speaks to the console (ConsoleSink); each of
// several boards to its own line of the shared display (cli/write_boards.cpp).
// The words are the reporters' (cli/write_text.h); a sink only places them.
#pragma once

#include <cstdint>
#include <string>

#include "cli/write_bar.h"
#include "flashwrite/write_operator.h"

namespace kakikomi::cli {

class WriteSink {
 public:
  virtual ~WriteSink() = default;
  // A line the user must see, quiet or not.
  virtual void Line(const std::string& text) = 0;
  // A line of progress: left out when quiet.
  void Note(const std::string& text) {
    if (!quiet()) Line(text);
  }
  virtual bool quiet() const = 0;
  // The bit rate the line runs at, for the bar.
  virtual void Rate(uint32_t bit_rate) = 0;
  virtual void Blocks(const Progress& p) = 0;
  // The end of programming: every block is out, a bar is drawn full.
  virtual void Finish() = 0;
  // The outcome's message, English line and hint (empty: none), where this
  // sink tells them; json: the events tell the outcome on stdout.
  virtual void Outcome(const WriteResult& r, const std::string& hint, bool json) = 0;
  // A bar's line is ended, so that what is written next (the file's
  // warnings, the words of an end) starts a line of its own.
  virtual void BreakBar() = 0;
};

// One write on the console: the bar (or lines at each tenth) and every line
// on stderr, the outcome on stdout.
class ConsoleSink final : public WriteSink {
 public:
  ConsoleSink(bool terminal, bool quiet, int block_bytes)
      : bar_(terminal, quiet, block_bytes), quiet_(quiet) {}

  void Line(const std::string& text) override;
  bool quiet() const override { return quiet_; }
  void Rate(uint32_t bit_rate) override { bar_.RateMatched(bit_rate); }
  void Blocks(const Progress& p) override { bar_.BlockDrawn(p); }
  void Finish() override { bar_.Finish(); }
  void Outcome(const WriteResult& r, const std::string& hint, bool json) override;
  void BreakBar() override { bar_.End(); }

 private:
  WriteBar bar_;
  bool quiet_;
};

}  // namespace kakikomi::cli
