/*
 * Runs one write in fixed order: before_write, the choice of folder, the write, then after_write,
 * skipping callbacks that are not set.
 */
#include "app/flash_writer_runner.h"

#include "app/program.h"

namespace kakikomi::app {

void FlashWriterRunner::Run(Chip chip) {
  if (before_write) before_write(chip);
  const std::string folder = WriterFolderFor(chip, program_folder_, fallback_writers_);
  if (writer_folder_chosen) writer_folder_chosen(folder);
  const WriteResult result = writer_.Write(chip, folder);
  if (after_write) after_write(result);
}

}  // namespace kakikomi::app
