#include "sim/pty_server.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <tuple>

#include "cmdline/command_line.h"

namespace kakikomi::sim {

namespace {

const char kDescription[] =
    "A simulated H8 board on a pseudo-terminal: its boot mode, the writer programs of the\n"
    "H8/3048F, H8/3052F and H8/3067F, and the H8/3069F's boot program. PATH becomes a\n"
    "symbolic link to the terminal; name it under COM1 in Mon0.ini to write without a board.";

const char kFooter[] =
    "Prints 'READY PATH' when it listens. Serves write after write: when the host closes the\n"
    "terminal the board is reset into boot mode, its flash kept. Ends on SIGTERM or SIGINT, after\n"
    "the first dialogue with --once, or when a hangup fault drops the line. A fault's K counts "
    "its\n"
    "step's replies since the start, across writes. The summary names any --fault that never "
    "fired.";

// The raw text of each option, checked and converted after CLI11 has read
// the line, with reasons that name what was wrong.
struct RawArgs {
  std::string cpu, clock, rates, erase_ms, program_ms, final_reply, max_rate;
  std::string usb_latency, rate_error, sci_loop;
  std::vector<std::string> faults;
  std::string dir;  // taken as every program of kakikomi takes it; not used
};

void Declare(CLI::App& app, RawArgs* raw, ServerConfig* c) {
  cmdline::SetUp(app, "kakikomi-sim", true, "--cpu CHIP --link PATH");
  app.add_option("--cpu", raw->cpu, "3048F, 3052F, 3067F or 3069F")->type_name("CHIP")->required();
  app.add_option("--link", c->link, "the symbolic link to make")->type_name("PATH")->required();
  app.add_option("--clock", raw->clock,
                 "the target's clock (default 20); an H8/3069F told another clock at its "
                 "bit-rate selection may set a rate its own clock does not make")
      ->type_name("MHZ");
  app.add_option("--rates", raw->rates,
                 "bit rates the boot mode answers (default 19200,9600,4800; 9600,19200 for the "
                 "3069F)")
      ->type_name("R,R,...");
  app.add_flag("--line-time", c->line_time,
               "pace the bytes at the host's bit rate in both directions");
  app.add_flag("--any-frame", c->options.any_frame, "answer frames other than 8N1 too");
  app.add_option("--erase-ms", raw->erase_ms,
                 "3069F: time the erase takes before 0x40 is acknowledged (2000)")
      ->type_name("MS");
  app.add_option("--program-ms", raw->program_ms, "time one block takes to program (5)")
      ->type_name("MS");
  app.add_option("--final-reply", raw->final_reply, "3048F writer's final reply: 06, 07 or 30 (06)")
      ->type_name("HEX");
  app.add_option("--max-rate", raw->max_rate,
                 "3069F: refuse a bit-rate selection above BPS (0xBF 0x24)")
      ->type_name("BPS");
  app.add_option("--usb-latency", raw->usb_latency,
                 "each byte the board sends reaches the host MS later, as through a USB "
                 "adapter (0 to 1000; default 0)")
      ->type_name("MS");
  app.add_option("--rate-error", raw->rate_error,
                 "the board's bit rate PCT percent below the host's (0 to 10; default 0)")
      ->type_name("PCT");
  app.add_flag("--sci", c->options.sci,
               "serve the older chips' writers on the chip's serial unit: one receive and one "
               "transmit data register; a byte that overruns the receive register silences "
               "the writer");
  app.add_option("--sci-loop", raw->sci_loop,
                 "with --sci, the writer's echo loop: tdre (writes the echo once the transmit "
                 "register is free; default) or tend (also waits until the echo has left the "
                 "line)")
      ->type_name("tdre|tend");
  app.add_option("--fault", raw->faults,
                 "a fault on the K-th reply of a step; KIND silence, wrong[:HEX], delay:MS, "
                 "hangup, garbage[:HEX] or, for sum and read, flip[:N] (data byte N inverted, "
                 "the checksum kept right) (may be given often). STEP is one of: " +
                     FaultStepNames())
      ->type_name("STEP[:K]=KIND[:ARG]");
  app.add_option("--flash-out", c->flash_out, "write the flash array here at the end")
      ->type_name("FILE");
  app.add_option("--writer-out", c->writer_out,
                 "write the downloaded writer program here at the end")
      ->type_name("FILE");
  app.add_option("--transcript", c->transcript, "write both directions with times here at the end")
      ->type_name("FILE");
  app.add_flag("--keep-state", c->keep_state,
               "when the host closes the terminal, leave the board where it was, even after its "
               "dialogue's end (by default it is reset into boot mode, its flash kept)");
  app.add_flag("--once", c->once,
               "end once a dialogue has reached its end and the host has taken its last reply, "
               "rather than wait for the next write");
  app.add_flag("--verbose", c->verbose, "tell the host's line settings as they change (stderr)");
  app.add_option("--dir", raw->dir, "accepted as by every program of kakikomi; not used")
      ->type_name("FOLDER");
  app.footer(kFooter);
}

}  // namespace

std::string ServerUsage() {
  RawArgs raw;
  ServerConfig c;
  CLI::App app(kDescription, "kakikomi-sim");
  Declare(app, &raw, &c);
  return cmdline::Help(app);
}

namespace {

bool ParseNumber(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

bool ParseWhole(const std::string& text, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < 0) return false;
  *out = v;
  return true;
}

}  // namespace

bool ParseServerArgs(const std::vector<std::string>& args, ServerConfig* config, std::string* print,
                     std::string* error) {
  print->clear();
  RawArgs raw;
  ServerConfig c;
  CLI::App app(kDescription, "kakikomi-sim");
  Declare(app, &raw, &c);
  const cmdline::Result r = cmdline::Parse(app, args);
  switch (r.kind) {
    case cmdline::Result::Kind::kRun:
      break;
    case cmdline::Result::Kind::kPrint:
      *print = r.text;
      return true;
    case cmdline::Result::Kind::kError:
      *error = r.text;
      return false;
  }
  if (!ChipFromText(raw.cpu, &c.options.chip)) {
    *error = "unknown chip '" + raw.cpu + "' (3048F, 3052F, 3067F or 3069F)";
    return false;
  }
  if (!raw.clock.empty() &&
      (!ParseNumber(raw.clock, &c.options.clock_mhz) || c.options.clock_mhz <= 0)) {
    *error = "--clock needs a number of MHz above 0, not '" + raw.clock + "'";
    return false;
  }
  if (!raw.rates.empty()) {
    const std::string& v = raw.rates;
    std::size_t start = 0;
    while (start <= v.size()) {
      std::size_t comma = v.find(',', start);
      std::string part =
          v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      long rate = 0;
      if (!ParseWhole(part, &rate) || rate == 0) {
        *error = "--rates needs bit rates such as 9600,19200, not '" + v + "'";
        return false;
      }
      c.options.rates.push_back(static_cast<uint32_t>(rate));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  for (auto [name, text, out] :
       {std::tuple{"--erase-ms", &raw.erase_ms, &c.options.erase_ms},
        std::tuple{"--program-ms", &raw.program_ms, &c.options.program_ms}}) {
    if (text->empty()) continue;
    long ms = 0;
    if (!ParseWhole(*text, &ms) || ms > 600000) {
      *error = std::string(name) + " needs milliseconds, not '" + *text + "'";
      return false;
    }
    *out = static_cast<int>(ms);
  }
  if (!raw.final_reply.empty()) {
    const std::string& v = raw.final_reply;
    if (v == "06" || v == "07" || v == "30") {
      c.options.final_reply = static_cast<uint8_t>(std::stoi(v, nullptr, 16));
    } else {
      *error = "--final-reply is 06, 07 or 30, not '" + v + "'";
      return false;
    }
  }
  if (!raw.max_rate.empty()) {
    long rate = 0;
    if (!ParseWhole(raw.max_rate, &rate) || rate == 0 || rate > 4000000) {
      *error = "--max-rate needs a bit rate such as 19200, not '" + raw.max_rate + "'";
      return false;
    }
    c.options.max_rate = static_cast<uint32_t>(rate);
  }
  for (auto [name, text, out, top] :
       {std::tuple{"--usb-latency", &raw.usb_latency, &c.options.usb_latency_ms, 1000.0},
        std::tuple{"--rate-error", &raw.rate_error, &c.options.rate_error_pct, 10.0}}) {
    if (text->empty()) continue;
    double v = 0;
    if (!ParseNumber(*text, &v) || !(v >= 0) || v > top) {
      *error = fmt::format("{} needs a number from 0 to {}, not '{}'", name, top, *text);
      return false;
    }
    *out = v;
  }
  if (raw.sci_loop == "tend") {
    c.options.sci_loop = Options::SciLoop::Tend;
  } else if (!raw.sci_loop.empty() && raw.sci_loop != "tdre") {
    *error = "--sci-loop is tdre or tend, not '" + raw.sci_loop + "'";
    return false;
  }
  // The program plays a board with a clock of its own, the one --clock names.
  c.options.serial_clock_mhz = c.options.clock_mhz;
  for (const std::string& v : raw.faults) {
    Fault f;
    if (!ParseFault(v, &f, error)) return false;
    c.options.faults.push_back(f);
  }
  *config = std::move(c);
  return true;
}

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int64_t NowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The kernel's terminal record with both speeds in bits per second, as
// TCGETS2 gives it (Linux generic ABI). Its own header clashes with
// <termios.h>, so the board declares what it reads.
struct TerminalRecord {
  uint32_t c_iflag, c_oflag, c_cflag, c_lflag;
  uint8_t c_line;
  uint8_t c_cc[19];
  uint32_t c_ispeed, c_ospeed;
};
static_assert(sizeof(TerminalRecord) == 44);
const unsigned long kReadRecord = _IOR('T', 0x2A, TerminalRecord);

struct Line {
  uint32_t baud = 0;
  int data_bits = 8, parity = 0, stop_bits = 0;
  bool operator==(const Line&) const = default;
};

// The host's settings as the terminal holds them (on Linux the master sees
// the settings the slave side was given).
// The rate is read by number, so a host that set one with no code of its
// own (76800, 153600) is heard at it.
bool ReadLine(int fd, Line* line) {
  TerminalRecord t{};
  if (ioctl(fd, kReadRecord, &t) != 0) return false;
  line->baud = t.c_ospeed;
  switch (t.c_cflag & CSIZE) {
    case CS5:
      line->data_bits = 5;
      break;
    case CS6:
      line->data_bits = 6;
      break;
    case CS7:
      line->data_bits = 7;
      break;
    default:
      line->data_bits = 8;
  }
  line->parity = 0;
  if (t.c_cflag & PARENB) {
#ifdef CMSPAR
    if (t.c_cflag & CMSPAR) {
      line->parity = (t.c_cflag & PARODD) ? 3 : 4;
    } else
#endif
    {
      line->parity = (t.c_cflag & PARODD) ? 1 : 2;
    }
  }
  line->stop_bits = (t.c_cflag & CSTOPB) ? 2 : 0;
  return true;
}

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(f);
}

}  // namespace

int RunServer(const ServerConfig& config) {
  Target target(config.options);
  target.SetPaced(config.line_time);

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "kakikomi-sim: no pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  const char* slave_name = ptsname(master);
  if (!slave_name) {
    std::fprintf(stderr, "kakikomi-sim: no pseudo-terminal name: %s\n", std::strerror(errno));
    return 1;
  }
  const std::string slave_path = slave_name;
  // Holding the slave open keeps the terminal alive (and its settings) while
  // the host closes and opens it again, as a board stays plugged in.
  int held = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  if (held < 0) {
    std::fprintf(stderr, "kakikomi-sim: %s: %s\n", slave_path.c_str(), std::strerror(errno));
    return 1;
  }
  termios raw{};
  tcgetattr(held, &raw);
  cfmakeraw(&raw);
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  tcsetattr(held, TCSANOW, &raw);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // The master sees no hang-up while the slave is held, so the host's close
  // is told by the terminal's own open and close events (ours came before).
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, slave_path.c_str(),
                                     IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    std::fprintf(stderr, "kakikomi-sim: cannot watch %s: %s\n", slave_path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  int host_opens = 0;
  int resets = 0;
  int dialogues = 0;  // ended and reset before the next write

  struct stat st {};
  if (lstat(config.link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "kakikomi-sim: %s exists and is no symbolic link\n",
                   config.link.c_str());
      return 1;
    }
    unlink(config.link.c_str());
  }
  if (symlink(slave_path.c_str(), config.link.c_str()) != 0) {
    std::fprintf(stderr, "kakikomi-sim: cannot make %s: %s\n", config.link.c_str(),
                 std::strerror(errno));
    return 1;
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::printf("READY %s\n", config.link.c_str());
  std::fflush(stdout);

  const int64_t t0 = NowMicros();
  auto now = [&] { return NowMicros() - t0; };
  std::deque<TimedByte> rx;  // host bytes on their way to the target
  int64_t rx_free = 0;
  Line line;
  bool have_line = false;
  int64_t from_host = 0, to_host = 0;
  bool signalled = false;
  // A board that takes commands after its dialogue's end leaves the line
  // only once neither side has sent for this long: longer than the host
  // waits for an answer, so a check that follows the end, or the next piece
  // of a read-back after a long reply, is still served.
  constexpr int64_t kQuietAfterEndUs = 2'000'000;
  int64_t last_from_host = 0, last_to_host = 0;

  // A byte the host handed over at got, on its way to the board: as through
  // a UART, bytes handed over faster than the line carries them arrive one
  // line time after the other.
  auto from_the_host = [&](uint8_t byte, int64_t got) {
    const int64_t per =
        config.line_time ? ByteMicros(line.baud, line.data_bits, line.parity, line.stop_bits) : 0;
    rx_free = std::max(rx_free, got) + per;
    rx.push_back({per ? rx_free : got, byte});
    last_from_host = std::max(last_from_host, per ? rx_free : got);
  };

  while (true) {
    if (g_stop) {
      signalled = true;
      break;
    }
    Line l;
    if (ReadLine(master, &l) && (!have_line || !(l == line))) {
      line = l;
      have_line = true;
      target.SetLine(line.baud, line.data_bits, line.parity, line.stop_bits);
      if (config.verbose) {
        std::fprintf(stderr, "kakikomi-sim: host line %u bit/s %d%c%s\n", line.baud, line.data_bits,
                     "NOEMS"[line.parity], line.stop_bits ? "2" : "1");
      }
    }
    int64_t t = now();
    while (!rx.empty() && rx.front().at_us <= t) {
      target.Receive(rx.front().byte, rx.front().at_us);
      rx.pop_front();
    }
    target.Advance(t);
    auto& out = target.Output();
    while (!out.empty() && out.front().at_us <= t) {
      if (target.HungUp() && out.front().at_us > target.HangupAt()) break;
      uint8_t b = out.front().byte;
      ssize_t n = write(master, &b, 1);
      if (n != 1) break;  // the host is not reading: try again later
      ++to_host;
      last_to_host = t;
      out.pop_front();
    }
    if (target.HungUp() && t >= target.HangupAt()) break;
    // Without --once an ended dialogue waits for the host's close, which
    // resets the board for the next write.
    if (config.once && target.Ended() && out.empty() && rx.empty() &&
        (!target.TakesCommandsAfterEnd() ||
         t - std::max(last_from_host, last_to_host) > kQuietAfterEndUs)) {
      break;
    }

    int64_t next = t + 50000;
    if (!rx.empty()) next = std::min(next, rx.front().at_us);
    if (!out.empty()) next = std::min(next, std::max(out.front().at_us, t + 1000));
    int timeout_ms = static_cast<int>(std::max<int64_t>(0, (next - t + 999) / 1000));
    pollfd fds[2] = {{master, POLLIN, 0}, {watch, POLLIN, 0}};
    int r = poll(fds, 2, timeout_ms);
    const pollfd& p = fds[0];
    // The close is taken before the bytes, so that none a new host sent
    // after it is given to the board's old state.
    bool host_closed = false;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
      for (char* p = events; p < events + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->mask & IN_OPEN) ++host_opens;
        if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
          host_opens = std::max(0, host_opens - 1);
          host_closed = host_closed || host_opens == 0;
        }
        p += sizeof(inotify_event) + e->len;
      }
    }
    // Bytes a new host sent after the close, kept for the board once reset.
    std::vector<uint8_t> next_host;
    if (host_closed) {
      if (config.keep_state && !target.HungUp()) {
        // A board left as it was still sends what it was to, but to nobody:
        // a reply due after the host's close is not the next host's. What the
        // line holds from here on may be a new host's already, and the
        // board's answers to it are kept.
        target.Output().clear();
        tcflush(held, TCIFLUSH);
      }
      // What the host sent before it closed is the board's still, though paced
      // at the line's rate it may not have reached it: a 3052F or 3067F write
      // ends with an 'N' the host does not wait to see taken. No new host has
      // opened yet while the count is 0, so the master's bytes are the old
      // one's. When a new host opened in the same look at the line, its bytes
      // may follow them: a new host starts with the 0x00 of the rate's
      // matching, so what comes before the first 0x00 is the old host's.
      bool old_host = true;
      uint8_t buf[4096];
      for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) {
        from_host += n;
        for (ssize_t i = 0; i < n; ++i) {
          if (host_opens > 0 && buf[i] == 0x00) old_host = false;
          if (old_host) {
            rx.push_back({now(), buf[i]});
          } else {
            next_host.push_back(buf[i]);
          }
        }
      }
      for (const TimedByte& b : rx) target.Receive(b.byte, std::min(b.at_us, now()));
      rx.clear();
      target.Advance(now());
      if (config.once && target.Ended()) break;  // the host is done with the board
      if (!config.keep_state && !target.HungUp()) {
        if (target.Ended()) ++dialogues;
        // A board is reset into boot mode before the next write: what the
        // boot mode, its program and RAM held starts over, the flash stays.
        target.Reset();
        rx.clear();
        // Nor do its replies still on their way to the host that closed; the
        // bytes the host side held were shared out above.
        tcflush(held, TCIFLUSH);
        ++resets;
        if (config.verbose) std::fprintf(stderr, "kakikomi-sim: host closed; board reset\n");
      }
      const int64_t got = now();
      for (const uint8_t b : next_host) from_the_host(b, got);
    }
    if (r > 0 && (p.revents & POLLIN)) {
      uint8_t buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      const int64_t got = now();
      for (ssize_t i = 0; i < n; ++i) from_the_host(buf[i], got);
      from_host += std::max<ssize_t>(n, 0);
    } else if (r > 0 && (p.revents & (POLLHUP | POLLERR))) {
      usleep(10000);  // no host on the terminal just now
    }
  }

  const bool hung = target.HungUp();
  if (target.Ended() && !hung) ++dialogues;
  if (!signalled && !hung) {
    // Let the host take the last reply before the terminal goes away.
    close(held);
    held = -1;
    const int64_t until = NowMicros() + static_cast<int64_t>(config.linger_ms) * 1000;
    while (!g_stop && NowMicros() < until) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && (p.revents & POLLHUP)) break;
      if (p.revents & POLLIN) {
        uint8_t buf[256];
        if (read(master, buf, sizeof buf) > 0) continue;
      }
    }
  }
  if (held >= 0) close(held);
  close(watch);
  close(master);
  unlink(config.link.c_str());

  int status = 0;
  if (!config.flash_out.empty() &&
      !WriteFile(config.flash_out, target.Flash().data(), target.Flash().size())) {
    std::fprintf(stderr, "kakikomi-sim: cannot write %s\n", config.flash_out.c_str());
    status = 1;
  }
  if (!config.writer_out.empty() &&
      !WriteFile(config.writer_out, target.WriterImage().data(), target.WriterImage().size())) {
    std::fprintf(stderr, "kakikomi-sim: cannot write %s\n", config.writer_out.c_str());
    status = 1;
  }
  if (!config.transcript.empty()) {
    std::string text;
    for (const Target::Event& e : target.Transcript()) {
      text += fmt::format("{}.{:06} {} {:02X}\n", e.at_us / 1000000, e.at_us % 1000000,
                          e.from_host ? "host" : "target", e.byte);
    }
    if (!WriteFile(config.transcript, text.data(), text.size())) {
      std::fprintf(stderr, "kakikomi-sim: cannot write %s\n", config.transcript.c_str());
      status = 1;
    }
  }
  for (const std::string& d : target.Deviations()) {
    std::fprintf(stderr, "kakikomi-sim: deviation: %s\n", d.c_str());
  }
  std::printf(
      "kakikomi-sim: %s %s, matched %u bit/s, ended at %u bit/s, %lld bytes from the host, %lld "
      "to it, %lld bytes programmed, %zu deviations\n",
      std::string(RowOf(config.options.chip).name).c_str(),
      hung             ? "hung up"
      : target.Ended() ? "dialogue ended"
                       : "stopped",
      target.MatchedRate(), target.LineRate(), static_cast<long long>(from_host),
      static_cast<long long>(to_host), static_cast<long long>(target.ProgrammedBytes()),
      target.Deviations().size());
  std::printf("kakikomi-sim: %d dialogue%s ended\n", dialogues, dialogues == 1 ? "" : "s");
  if (resets > 0) {
    std::printf("kakikomi-sim: reset into boot mode %d time%s as the host closed the line\n",
                resets, resets == 1 ? "" : "s");
  }
  for (const Target::Unfired& u : target.UnfiredFaults()) {
    std::printf("kakikomi-sim: fault %s never fired (its step %s came %d time%s)\n",
                u.fault->text.empty() ? u.fault->step.c_str() : u.fault->text.c_str(),
                u.fault->step.c_str(), u.step_count, u.step_count == 1 ? "" : "s");
  }
  std::fflush(stdout);
  return status;
}

}  // namespace kakikomi::sim
