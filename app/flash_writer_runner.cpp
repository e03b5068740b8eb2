#include "app/flash_writer_runner.h"

#include "app/program.h"

namespace kakikomi::app {

void FlashWriterRunner::Run(Chip chip) {
  if (before_write) before_write(chip);
  const WriteResult result =
      writer_.Write(chip, WriterFolderFor(chip, program_folder_, fallback_writers_));
  if (after_write) after_write(result);
}

}  // namespace kakikomi::app
