#include "app/flash_writer_runner.h"

#include "app/program.h"

namespace kakikomi::app {

void FlashWriterRunner::Run(Chip chip, std::string& flash_file_name) {
  if (before_write) before_write(chip);
  writer_.FlashFileName = flash_file_name;
  writer_.WriterFolder = WriterFolderFor(chip, program_folder_, fallback_writers_);
  try {
    writer_.Write(chip);
  } catch (...) {
    flash_file_name = writer_.FlashFileName;
    throw;
  }
  flash_file_name = writer_.FlashFileName;
}

}  // namespace kakikomi::app
