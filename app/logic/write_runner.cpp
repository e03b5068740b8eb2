#include "app/logic/write_runner.h"

#include <exception>

#include "app/logic/program.h"
#include "settings/com_settings.h"
#include "settings/stored_choices.h"

namespace kakikomi::window {

namespace {

// The loader lists every format it reads, a raw binary with a base address
// among them; the window lists the ones it takes and keeps what the
// S-record reader found.
std::string WindowLoadReason(const LoadResult& loaded) {
  constexpr std::string_view kNoFormat = "the file is in none of the formats taken";
  constexpr std::string_view kAsSRecords = "; read as S-records: ";
  if (!loaded.format.empty() || !loaded.reason.starts_with(kNoFormat)) return loaded.reason;
  const std::size_t rest = loaded.reason.find(kAsSRecords);
  std::string reason =
      "the file is in none of the formats the window takes (S-record, Intel HEX, ELF (H8/300), "
      "COFF (H8/300, H8/300H)); a raw binary needs a base address, which the window does "
      "not take";
  if (rest != std::string::npos) {
    reason += "; read as S-records: " + loaded.reason.substr(rest + kAsSRecords.size());
  }
  return reason;
}

}  // namespace

FlashWriterRunner::FlashWriterRunner(FlashWriter& writer, WindowOperator& op, FlashLogic& window,
                                     const Settings& settings, std::string program_folder,
                                     std::string fallback_writers)
    : writer_(writer),
      op_(op),
      window_(window),
      settings_(settings),
      program_folder_(std::move(program_folder)),
      fallback_writers_(std::move(fallback_writers)) {}

FlashWriterRunner::~FlashWriterRunner() { Join(); }

void FlashWriterRunner::Join() {
  if (worker_.joinable()) worker_.join();
}

bool FlashWriterRunner::ReadyErase(Chip chip, bool fast) {
  request_.reset();
  erase_ = true;
  if (!SettingsReadable(settings_.IniPath, window_.dialogs())) return false;
  WriteRequest request;
  request.chip = chip;
  request.mode = {
      .fast = fast, .rate = 0, .verify = Verify::None, .max_rate = StoredMaxRate(settings_)};
  request_ = std::move(request);
  return true;
}

bool FlashWriterRunner::Ready(Chip chip, bool fast, bool verify) {
  request_.reset();
  erase_ = false;
  // Checked at start-up too, but the file may have changed since: its reads
  // would give the defaults, and the write would go to the default port.
  if (!SettingsReadable(settings_.IniPath, window_.dialogs())) return false;
  // The file is taken once, here: the write sends what was loaded now, and
  // the name is stored as the file last written, loaded or not.
  const std::string file = window_.TakeText1AsFlashFile();
  StoreFlashFileName(settings_, file);
  WriteRequest request;
  request.chip = chip;
  // The format is told by the content. A raw binary is not taken: it needs
  // a base address, and the window has none to give.
  request.flash = LoadFlashImage(file, {.any_format = true});
  const LoadResult& loaded = request.flash.loaded;
  if (!loaded.ok) {
    op_.FlashFileRefused("Error at SetRomImage " + std::to_string(loaded.last_address),
                         WindowLoadReason(loaded));
    return false;
  }
  // Fast mode changes the writes of the 3052F, 3067F and 3069F, the check
  // after the write only the 3069F's; the writer knows which.
  request.mode = {.fast = fast,
                  .rate = 0,
                  .verify = verify ? Verify::Sum : Verify::None,
                  .max_rate = StoredMaxRate(settings_)};
  const FlashWriter::FileCheck checked = writer_.Check(request, op_);
  if (!checked.ready) {
    if (checked.ended && after_write) after_write(*checked.ended);
    return false;
  }
  request_ = std::move(request);
  return true;
}

void FlashWriterRunner::Start(std::function<void(std::optional<EndReason>)> ended) {
  Join();
  if (!request_) {
    ended(std::nullopt);
    return;
  }
  // The reminder may have been up for any time: the line and the clock are
  // read from the file below.
  if (!SettingsReadable(settings_.IniPath, window_.dialogs())) {
    request_.reset();
    ended(std::nullopt);
    return;
  }
  WriteRequest& request = *request_;
  try {
    if (before_write) before_write(request.chip);
  } catch (const ProgramEnded& e) {
    ended(e.reason);
    return;
  }
  const std::string folder = WriterFolderFor(request.chip, program_folder_, fallback_writers_);
  if (writer_folder_chosen) writer_folder_chosen(folder);
  request.writer = LoadWriterImage(request.chip, folder);
  request.line = StoredLine(settings_);
  if (!device_override.empty()) request.line.device_override = device_override;
  request.clock69 = StoredClock69(settings_);

  worker_ = std::thread([this, ended = std::move(ended)] {
    std::optional<WriteResult> result;
    std::optional<EndReason> why;
    try {
      result = erase_ ? writer_.Erase(*request_, op_) : writer_.Write(*request_, op_);
    } catch (const ProgramEnded& e) {
      why = e.reason;
    } catch (const std::exception&) {
      // Nothing the write meets may take the program down from its thread:
      // it ends as a write the program could not carry on with.
      why = EndReason::PortSetupFailed;
    }
    window_.view().Post([this, ended, result, why] {
      Join();
      if (result && after_write) after_write(*result);
      ended(why);
    });
  });
}

}  // namespace kakikomi::window
