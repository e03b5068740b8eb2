// libFuzzer target: a hostile target. The input picks the chip and is the
// stream of bytes "the board" sends: after each write of the host the next
// chunk of it arrives, after a delay the input also chooses. Whatever comes,
// the write must return with one of the chip's outcomes and its message,
// leave the port closed, never touch memory it does not own, and never let
// virtual time run on without end.
//
// Input: byte 0 picks the chip (low two bits) and whether one send fails
// (bit 2; byte 1 tells at which write, bit 3 whether the answer is Abort or
// Ignore). Then, for each write of the host: a control byte c (c & 31 bytes
// of reply follow it) and a delay byte d (d < 128: d ms; else (d - 128) * 128
// ms).
//
// KAKIKOMI_HOST_FUZZ_SEEDS=DIR writes into DIR, at start, one input per chip
// that plays the simulated target's whole successful write, so the fuzzing
// starts from the deep end of every dialogue.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "flashwrite/flash_writer.h"
#include "serial/forwarding_port.h"
#include "serial/scripted_port.h"
#include "sim/sim.h"
#include "tests/support/srecord_text.h"
#include "tests/support/standin_writers.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kakikomi;

// Longest the host may go without writing: the longest wait (15 s) with a
// receive after it (3 s) and a pause, with room to spare. A wait that never
// ends runs past it.
constexpr int64_t kMaxSilentHostUs = 25'000'000;
// Once the input is used up the line is silent, and the write must end
// within the chain of time limits still ahead of it.
constexpr int64_t kMaxAfterInputUs = 90'000'000;

[[noreturn]] void Fail(const char* why, int64_t at_us) {
  std::fprintf(stderr, "host_fuzz: %s (virtual %lld us)\n", why, static_cast<long long>(at_us));
  std::abort();
}

class FuzzOperator : public BasicScriptedOperator<WriteOperator> {
 public:
  std::function<void()> check;
  int outcomes = 0;
  void EnterClock(const std::array<std::string, 3>&, std::string&, int) override {
    // The clock question is answered Yes; the dialog must not come.
    Fail("the clock entry was shown", 0);
  }
  void Outcome(const WriteResult& r) override {
    ++outcomes;
    messages.push_back({std::string(r.message), Buttons::Ok, Icon::None, Answer::Ok});
  }
  std::string text1;
};

// The request a front end makes of the folder's image.
WriteRequest RequestFor(Chip chip, const std::string& file) {
  WriteRequest r;
  r.chip = chip;
  r.flash = LoadFlashImage(file);
  r.writer = LoadWriterImage(chip, test::StandInWritersFolder());
  return r;
}

// Every wait of the write passes here, so the fuzzer can bound its time.
class TimedPort : public ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;
  std::function<void()> on_read;
  int Read(int h, uint8_t* d, int max, int64_t wait_us, const StopSignal* stop) override {
    if (on_read) on_read();
    return ForwardingPort::Read(h, d, max, wait_us, stop);
  }
};

// The program folder, in memory (every input stores its settings there),
// with the image each write sends.
struct HostFolder {
  HostFolder() {
    // 100 bytes at address 0, none of them erased: one block for the
    // larger blocks, four for the 3067F's.
    std::vector<uint8_t> bytes;
    for (int a = 0; a < 100; ++a) bytes.push_back(static_cast<uint8_t>((a * 7 + 1) & 0xFF));
    dir.Write("image.mot", test::SRecordFile({{0, bytes}}, '1'));
  }
  test::TempDir dir{"host-fuzz", "/dev/shm"};
};

const std::string& Folder() {
  static const HostFolder folder;
  return folder.dir.path();
}

// The port as the host sees it, with the simulated target behind it; notes
// when each write ended.
class RecordingPort : public sim::SimPort {
 public:
  RecordingPort(sim::Options o, VirtualClock& clock)
      : SimPort(std::move(o), clock), clock_(clock) {}
  bool Write(int h, const uint8_t* d, int n) override {
    const bool ok = SimPort::Write(h, d, n);
    if (ok) write_ends.push_back(clock_.NowMicros());
    return ok;
  }
  std::vector<int64_t> write_ends;

 private:
  VirtualClock& clock_;
};

// The input that replays a fault-free write of the chip: each byte of the
// target goes with the last write that ended before it was complete.
std::vector<uint8_t> SeedFor(Chip chip) {
  sim::Options o;
  o.chip = chip;
  VirtualClock clock;
  RecordingPort port(o, clock);
  FuzzOperator op;
  FlashWriter writer(port, clock);
  op.text1 = Folder() + "/image.mot";
  op.answers.push_back(Answer::Yes);
  if (!writer.Write(RequestFor(chip, op.text1), op).success)
    Fail("the seed write did not succeed", clock.NowMicros());

  std::vector<std::vector<uint8_t>> replies(port.write_ends.size());
  std::vector<int64_t> last_at(port.write_ends.size(), 0);
  for (const auto& e : port.target().Transcript()) {
    if (e.from_host) continue;
    auto after = std::upper_bound(port.write_ends.begin(), port.write_ends.end(), e.at_us);
    if (after == port.write_ends.begin()) continue;
    const auto i = static_cast<std::size_t>(after - port.write_ends.begin() - 1);
    replies[i].push_back(e.byte);
    last_at[i] = e.at_us - port.write_ends[i];
  }
  std::vector<uint8_t> in{static_cast<uint8_t>(chip), 0};
  for (std::size_t i = 0; i < replies.size(); ++i) {
    if (replies[i].size() > 31) Fail("a reply too long for one chunk", 0);
    const int64_t ms = (last_at[i] + 999) / 1000;
    const int d = ms < 128 ? static_cast<int>(ms) : 128 + static_cast<int>((ms + 127) / 128);
    in.push_back(static_cast<uint8_t>(replies[i].size()));
    in.push_back(static_cast<uint8_t>(std::min(d, 255)));
    in.insert(in.end(), replies[i].begin(), replies[i].end());
  }
  return in;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("KAKIKOMI_HOST_FUZZ_SEEDS");
  if (!dir) return 0;
  for (Chip chip : {Chip::H8_3048F, Chip::H8_3052F, Chip::H8_3067F, Chip::H8_3069F}) {
    const std::vector<uint8_t> seed = SeedFor(chip);
    std::ofstream(std::string(dir) + "/success-" + std::string(RowOf(chip).menu_caption),
                  std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()),
               static_cast<std::streamsize>(seed.size()));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Chip chip = static_cast<Chip>(data[0] & 3);
  const bool fail_a_send = (data[0] & 4) != 0;
  const bool abort_on_failure = (data[0] & 8) != 0;
  const int fail_at_write = data[1] * 4;
  std::size_t pos = 2;

  const std::string& dir = Folder();
  VirtualClock clock;
  ScriptedPort port(clock);
  FuzzOperator op;
  TimedPort timed(port);
  FlashWriter writer(timed, clock);
  op.text1 = dir + "/image.mot";
  if (chip == Chip::H8_3069F) op.answers.push_back(Answer::Yes);
  op.answers.push_back(abort_on_failure ? Answer::Abort : Answer::Ignore);

  int64_t last_write_us = 0;
  int64_t input_out_us = -1;  // when the input ran out
  int writes = 0;
  port.on_write = [&](ScriptedPort& p, const ScriptedPort::Sent&) {
    last_write_us = clock.NowMicros();
    if (fail_a_send && ++writes == fail_at_write) p.fail_writes = 1;
    if (pos + 2 > size) {
      if (input_out_us < 0) input_out_us = clock.NowMicros();
      return;
    }
    const uint8_t c = data[pos], d = data[pos + 1];
    pos += 2;
    const std::size_t n = std::min<std::size_t>(c & 31, size - pos);
    const int64_t delay_us = d < 128 ? d * 1000LL : (d - 128) * 128'000LL;
    if (n > 0) p.ArriveIn(delay_us, std::vector<uint8_t>(data + pos, data + pos + n));
    pos += n;
  };
  auto check_time = [&] {
    const int64_t now = clock.NowMicros();
    if (now - last_write_us > kMaxSilentHostUs) Fail("the host waits without end", now);
    if (input_out_us >= 0 && now - input_out_us > kMaxAfterInputUs) {
      Fail("the write goes on long after the line fell silent", now);
    }
  };
  timed.on_read = check_time;

  bool ended = false;
  WriteResult result;
  try {
    result = writer.Write(RequestFor(chip, op.text1), op);
  } catch (const ProgramEnded& e) {
    // Only Abort after a failed send may end it.
    if (e.reason != EndReason::SendAborted || !fail_a_send || !abort_on_failure) {
      Fail("the program ended without Abort", clock.NowMicros());
    }
    ended = true;
  } catch (const UnscriptedQuestion&) {
    Fail("a question came that no write should ask", clock.NowMicros());
  }
  check_time();
  if (port.OpenHandleCount() != 0) {
    Fail("the port is left open", clock.NowMicros());
  }
  if (ended) {
    if (op.outcomes != 0) Fail("an outcome was shown before the program ended", 0);
    return 0;
  }
  if (op.outcomes != 1) Fail("not exactly one outcome", clock.NowMicros());
  const uint8_t code = result.code;
  bool known = false;
  for (uint8_t k : OutcomeCodes(chip)) known = known || k == code;
  if (!known || OutcomeMessage(chip, code).empty()) Fail("an outcome not of the chip", 0);
  if (result.message != OutcomeMessage(chip, code)) Fail("message of another code", 0);
  if (op.messages.empty() || op.messages.back().text != result.message) {
    Fail("the outcome's box is not the last one shown", 0);
  }
  // KAKIKOMI_HOST_FUZZ_SHOW=1 prints each outcome, to see how deep the
  // corpus reaches.
  static const bool show = std::getenv("KAKIKOMI_HOST_FUZZ_SHOW") != nullptr;
  if (show) {
    std::fprintf(stderr, "outcome %s %d %lld\n", std::string(RowOf(chip).name).c_str(), code,
                 static_cast<long long>(clock.NowMicros()));
  }
  return 0;
}
