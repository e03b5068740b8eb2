// The stand-in writer programs the simulated target answers as a chip's
// writer program would; the product ships them for its simulator too.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kakikomi::test {

// Their folder in the source tree.
std::string StandInWritersFolder();
// The path of one of them, e.g. "RAMWR52.MOT".
std::string StandInWriter(std::string_view file);
// Copies all three into folder, as a program folder holds them.
void CopyStandInWriters(const std::filesystem::path& folder);

}  // namespace kakikomi::test
