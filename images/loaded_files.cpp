#include "images/loaded_files.h"

#include <algorithm>

namespace kakikomi {

FlashImage LoadFlashImage(const std::string& path, const LoadRules& rules) {
  FlashImage f;
  f.name = path;
  f.loaded =
      rules.any_format ? LoadRomImage(f.image, path, rules) : SetRomImage(f.image, path, rules);
  return f;
}

WriterImage LoadWriterImage(Chip chip, const std::string& folder) {
  const ChipRow& row = RowOf(chip);
  WriterImage w;
  if (row.writer_file.empty()) {
    w.state = WriterImage::State::Loaded;
    return w;
  }
  const std::string file(row.writer_file);
  w.path = folder.empty() ? file : folder + "/" + file;
  // A writer that cannot be read is told before a byte of it goes out: half
  // a download leaves the target waiting for bytes that never come. The
  // loader opens the file as every reader does (a FIFO or a device at the
  // path is refused without a wait), and only once: a file it could not
  // open has no format, one it opened and could not place has.
  ImageState image;
  const LoadResult loaded = SetRamImageAt(image, w.path, row.writer_base);
  if (!loaded.ok && loaded.format.empty()) return w;
  if (!loaded.ok || loaded.length <= 0) {
    w.state = WriterImage::State::Malformed;
    return w;
  }
  w.state = WriterImage::State::Loaded;
  w.bytes.assign(image.ImageBuffer.begin(), image.ImageBuffer.begin() + loaded.length);
  w.stand_in = std::search(w.bytes.begin(), w.bytes.end(), kStandInWriterMark.begin(),
                           kStandInWriterMark.end()) != w.bytes.end();
  return w;
}

}  // namespace kakikomi
