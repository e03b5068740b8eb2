// The Write command's link to the write sequences.
#pragma once

#include <functional>
#include <string>

#include "app/flash_window.h"
#include "flashwrite/flash_writer.h"

namespace kakikomi::app {

class FlashWriterRunner final : public WriteRunner {
 public:
  // fallback_writers: where writer files are taken from when the program
  // folder has none (the simulated target's stand-ins); empty for none.
  FlashWriterRunner(FlashWriter& writer, std::string program_folder,
                    std::string fallback_writers = {})
      : writer_(writer),
        program_folder_(std::move(program_folder)),
        fallback_writers_(std::move(fallback_writers)) {}

  // Runs before each write (the simulated board is reset here); throwing
  // ProgramEnded from it ends the program.
  std::function<void(Chip)> before_write;
  // Told, before each write, the folder its writer program is read from.
  std::function<void(const std::string&)> writer_folder_chosen;
  // Runs with the outcome of each write that was reported.
  std::function<void(const WriteResult&)> after_write;

  void Run(Chip chip) override;
  bool Ready(Chip chip) override { return writer_.CheckFlashFile(chip).ready; }
  // Fast mode changes only the 3069F's writes; the writer knows which.
  void RunWith(Chip chip, bool fast) override {
    writer_.SetMode({.fast = fast, .rate = 0});
    Run(chip);
  }
  // So does the check after the write.
  void RunWithChoices(Chip chip, bool fast, bool verify) override {
    writer_.SetMode({.fast = fast, .rate = 0, .verify = verify ? Verify::Sum : Verify::None});
    Run(chip);
  }

 private:
  FlashWriter& writer_;
  std::string program_folder_;
  std::string fallback_writers_;
};

}  // namespace kakikomi::app
