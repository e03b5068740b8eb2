// The reasons the layers give in English (a file that will not load, a
// port that will not open, a settings file that cannot be read), in the
// window's Japanese for the second text of its boxes. Paths, numbers and
// the bytes quoted stay as they are; a reason the window has no words for
// is shown as the layer gave it.
#pragma once

#include <string>
#include <string_view>

namespace kakikomi::window {

// The system's words for a failed call ("Permission denied", "No such
// file or directory", ...).
std::string JapaneseSystemError(std::string_view error);

// Why a file could not be loaded or read: the loaders' reasons.
std::string JapaneseFileReason(std::string_view reason);

// Why the settings file cannot be read, with what to do about it.
std::string JapaneseSettingsReason(std::string_view reason);

}  // namespace kakikomi::window
