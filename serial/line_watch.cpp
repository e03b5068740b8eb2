/*
 * Passes calls to the inner port and keeps the first byte read after a write, however many reads
 * the reply takes.
 */
#include "serial/line_watch.h"

namespace kakikomi {

int LineWatch::Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
                    std::string* reason) {
  const int h = inner().Open(device, settings, frame, reason);
  if (h > 0) first_.reset();
  return h;
}

bool LineWatch::Write(int h, const uint8_t* data, int count) {
  // first_ stays as it was, so a write that gets no answer leaves the earlier reply's byte.
  reply_started_ = false;
  return inner().Write(h, data, count);
}

int LineWatch::Read(int h, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) {
  const int n = inner().Read(h, data, max, wait_us, stop);
  if (n > 0 && !reply_started_) {
    reply_started_ = true;
    first_ = data[0];
  }
  return n;
}

}  // namespace kakikomi
