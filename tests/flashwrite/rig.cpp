/*
 * Lets a write run against the simulated target in virtual time. Calls from the writer go through
 * the watched port, then the noisy line if there is one, then the simulator, all on one clock. The
 * noisy line merges the inner port's bytes and the noise into one queue, from which reads are
 * served. Each request is built afresh from the settings and the files on disk, so an image must
 * be set before a run.
 */
#include "tests/flashwrite/rig.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "settings/com_settings.h"
#include "settings/stored_choices.h"
#include "tests/support/srecord_text.h"

namespace kakikomi::test {

namespace fs = std::filesystem;

std::string FixturePath(const std::string& relative) {
  return std::string(KAKIKOMI_FIXTURES) + "/" + relative;
}

// The values step by 7 from 1 and wrap at 256: 1, 8, 15 and so on. The first 0xFF comes at index
// 146 (146 * 7 + 1 = 1023), so longer images do hold erased-looking bytes.
std::map<uint32_t, std::vector<uint8_t>> PatternImage(uint32_t at, int count) {
  std::vector<uint8_t> bytes;
  for (int a = 0; a < count; ++a) bytes.push_back(static_cast<uint8_t>((a * 7 + 1) & 0xFF));
  return {{at, bytes}};
}

bool NoisyLine::Refused(const LineSettings& s) const {
  return s.rate &&
         std::find(refuse_rates.begin(), refuse_rates.end(), *s.rate) != refuse_rates.end();
}

int NoisyLine::Open(const std::string& device, const LineSettings& s, LineFrame* frame,
                    std::string* reason) {
  const int h = inner().Open(device, s, frame, reason);
  // The inner port is already open here, so a refused rate has to close it again or the handle
  // would leak.
  if (h > 0 && Refused(s)) {
    inner().Close(h);
    return kRefused;
  }
  // Bytes left from an earlier opening must not reach the new one; noise not yet due stays
  // scheduled.
  if (h > 0) queue_.clear();
  return h;
}

bool NoisyLine::Configure(int h, const LineSettings& s, LineFrame* frame) {
  if (Refused(s)) return false;
  return inner().Configure(h, s, frame);
}

bool NoisyLine::Write(int h, const uint8_t* d, int n) {
  const bool ok = inner().Write(h, d, n);
  if (ok && on_write) on_write(*this, d, n);
  return ok;
}

// Without a wait it reads until the inner port has nothing more; with one it reads once, so the
// wait is not repeated.
bool NoisyLine::Pump(int h, int64_t wait_us, const StopSignal* stop) {
  std::vector<uint8_t> got(4096);
  for (;;) {
    const int r = inner().Read(h, got.data(), static_cast<int>(got.size()), wait_us, stop);
    if (r < 0) return false;
    for (int i = 0; i < r; ++i) queue_.push_back(got[static_cast<std::size_t>(i)]);
    if (r == 0 || wait_us > 0) break;
  }
  // Taken after the read, since a wait may have moved the clock and made more noise due.
  const int64_t now = clock_.NowMicros();
  while (!noise_.empty() && noise_.begin()->first <= now) {
    for (uint8_t b : noise_.begin()->second) queue_.push_back(b);
    noise_.erase(noise_.begin());
  }
  return true;
}

int NoisyLine::BytesWaiting(int h) {
  Pump(h, 0, nullptr);
  return static_cast<int>(queue_.size());
}

int NoisyLine::Read(int h, uint8_t* d, int max, int64_t wait_us, const StopSignal* stop) {
  Pump(h, 0, stop);
  if (queue_.empty() && wait_us > 0) {
    int64_t limit = wait_us;
    // With noise due at 5000, the clock at 2000 and a wait of 10000, the inner wait is cut to
    // 3000.
    if (!noise_.empty()) limit = std::min(limit, noise_.begin()->first - clock_.NowMicros());
    Pump(h, std::max<int64_t>(limit, 0), stop);
  }
  int n = 0;
  while (n < max && !queue_.empty()) {
    d[n++] = queue_.front();
    queue_.pop_front();
  }
  if (n > 0 && on_read) on_read(*this, d, n);
  return n;
}

Rig::Rig(RigOptions o) : chip(o.sim.chip), clock(0, 0, o.timer_offset_ms) {
  CopyStandInWriters(dir);
  settings.IniPath = (dir / "Mon0.ini").string();
  sim = std::make_unique<sim::SimPort>(o.sim, clock, o.line_time);
  PortServices* port = sim.get();
  if (o.noisy) {
    noise = std::make_unique<NoisyLine>(*sim, clock);
    port = noise.get();
  }
  watched = std::make_unique<WatchedPort>(*port);
  writer = std::make_unique<FlashWriter>(*watched, clock, &stop);
  op.on_clock_entered = [this](int32_t c) { StoreClock69(settings, c); };
  op.on_port_opened = [this](int h) { StoreComHandle(settings, h); };
  op.port_is_open = [this] { return sim->is_open(); };
}

Rig::~Rig() = default;

void Rig::SetImage(const std::map<uint32_t, std::vector<uint8_t>>& d, const std::string& name) {
  data = d;
  const fs::path path = dir / name;
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // request loads it.
  std::ofstream(path, std::ios::binary) << SRecordFile(d);
  op.text1 = path.string();
}

std::vector<uint8_t> Rig::ExpectedFlash() const {
  std::vector<uint8_t> flash(RowOf(chip).flash_size, 0xFF);
  for (const auto& [at, bytes] : data) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Bytes past the end of the flash are left out; gaps keep the erased 0xFF.
      if (at + i < flash.size()) flash[at + i] = bytes[i];
    }
  }
  return flash;
}

WriteRequest Rig::Request() {
  StoreFlashFileName(settings, op.text1);
  WriteRequest r;
  r.chip = chip;
  r.flash = LoadFlashImage(op.text1);
  image = r.flash.image;
  r.writer = LoadWriterImage(chip, dir.string());
  r.line = StoredLine(settings);
  r.clock69 = StoredClock69(settings);
  r.mode = mode;
  r.line_is_simulated = line_is_simulated;
  return r;
}

void Rig::Run() {
  const WriteRequest r = Request();
  result = writer->Write(r, op);
}

FlashWriter::FileCheck Rig::Check() {
  const WriteRequest r = Request();
  return writer->Check(r, op);
}

// One request serves both steps, so the write gets the same image that was checked. If the check
// neither passes nor ends the write, result keeps its earlier value.
void Rig::CheckThenRun() {
  const WriteRequest r = Request();
  const FlashWriter::FileCheck checked = writer->Check(r, op);
  if (checked.ready) {
    result = writer->Write(r, op);
  } else if (checked.ended) {
    result = *checked.ended;
  }
}

std::vector<uint8_t> Rig::HostBytes() {
  std::vector<uint8_t> bytes;
  for (const auto& e : sim->target().Transcript()) {
    if (e.from_host) bytes.push_back(e.byte);
  }
  return bytes;
}

int64_t Rig::LastHostByteAt() {
  // Stays -1 when the host sent nothing.
  int64_t at = -1;
  for (const auto& e : sim->target().Transcript()) {
    if (e.from_host) at = e.at_us;
  }
  return at;
}

}  // namespace kakikomi::test
