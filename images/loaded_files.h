// The files a write takes, loaded by the front end before the write: the
// user's flash file and the chip's writer program. The write itself opens
// no file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chips/chips.h"
#include "images/image.h"

namespace kakikomi {

// The user's flash file as loaded: the image (every cell outside the file's
// records 0xFF) and what the load found. name is the file as the front end
// named it, for the reports.
struct FlashImage {
  std::string name;
  ImageState image;
  LoadResult loaded;
};

// The chip's writer program as loaded from its file, placed at the chip's
// writer base. A file that is missing or cannot be placed is not a reason
// to refuse the request: the write ends with the chip's own outcome for it
// at the step where it would be sent.
struct WriterImage {
  enum class State : uint8_t { Loaded, Unreadable, Malformed } state = State::Unreadable;
  std::string path;            // where it was looked for
  std::vector<uint8_t> bytes;  // its used length, from the writer base
  // The bytes hold kStandInWriterMark: the simulator's stand-in, which only
  // echoes and programs no flash.
  bool stand_in = false;
};

// The text every stand-in writer program of the simulator holds in its
// image (sim/writers), and no writer for a board has.
inline constexpr std::string_view kStandInWriterMark = "stand-in writer for testing kakikomi";

// Loads the user's file for a request: the image and the notes of its
// records. S-records only, unless rules.any_format asks for the format to
// be told by the content (LoadRomImage), with rules.binary_base for a raw
// binary. A file that cannot be loaded leaves loaded.ok false with the
// reason in its words.
FlashImage LoadFlashImage(const std::string& path, const LoadRules& rules = {});

// Loads the chip's writer program from folder (the current folder when
// empty). The 3069F needs none: an empty image.
WriterImage LoadWriterImage(Chip chip, const std::string& folder);

}  // namespace kakikomi
