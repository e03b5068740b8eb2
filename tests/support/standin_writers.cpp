/*
 * Builds each path from one folder macro fixed at compile time.
 */
#include "tests/support/standin_writers.h"

namespace kakikomi::test {

std::string StandInWritersFolder() { return KAKIKOMI_SIM_WRITERS_DIR; }

std::string StandInWriter(std::string_view file) {
  std::string p = StandInWritersFolder();
  p += '/';
  p.append(file);
  return p;
}

void CopyStandInWriters(const std::filesystem::path& folder) {
  for (const char* w : {"RAMWR48.MOT", "RAMWR52.MOT", "RAMWR67.MOT"}) {
    // Throws if folder is missing or already holds the file; earlier copies stay.
    std::filesystem::copy_file(StandInWriter(w), folder / w);
  }
}

}  // namespace kakikomi::test
