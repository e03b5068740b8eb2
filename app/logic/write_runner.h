// The Write command's link to the writer: the request made on the window's
// thread from what the window shows and Mon0.ini holds, the write on a
// worker thread of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/logic/flash_logic.h"
#include "app/logic/window_operator.h"
#include "flashwrite/flash_writer.h"

namespace kakikomi::window {

class FlashWriterRunner final : public WriteRunner {
 public:
  // fallback_writers: where writer files are taken from when the program
  // folder has none (the simulated target's stand-ins); empty for none.
  FlashWriterRunner(FlashWriter& writer, WindowOperator& op, FlashLogic& window,
                    const Settings& settings, std::string program_folder,
                    std::string fallback_writers = {});
  // Waits for a write still running.
  ~FlashWriterRunner() override;
  FlashWriterRunner(const FlashWriterRunner&) = delete;
  FlashWriterRunner& operator=(const FlashWriterRunner&) = delete;

  // Runs on the window's thread before each write (the simulated board is
  // reset here); throwing ProgramEnded from it ends the program.
  std::function<void(Chip)> before_write;
  // Told, before each write, the folder its writer program is read from.
  std::function<void(const std::string&)> writer_folder_chosen;
  // Runs on the window's thread with the outcome of each write that was
  // reported.
  std::function<void(const WriteResult&)> after_write;
  // A device every write opens in place of the port the settings name (the
  // simulated board's link); empty for none.
  std::string device_override;

  bool Ready(Chip chip, bool fast, bool verify) override;
  // An erase takes no file: the chip, the line and the writer, made up at
  // Start as a write's are.
  bool ReadyErase(Chip chip, bool fast) override;
  void Start(std::function<void(std::optional<EndReason>)> ended) override;

 private:
  void Join();

  FlashWriter& writer_;
  WindowOperator& op_;
  FlashLogic& window_;
  const Settings& settings_;
  std::string program_folder_;
  std::string fallback_writers_;
  std::optional<WriteRequest> request_;
  bool erase_ = false;  // the request made ready is an erase's
  std::thread worker_;
};

}  // namespace kakikomi::window
