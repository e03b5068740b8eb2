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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>

namespace kakikomi::sim {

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

// One board served on a pseudo-terminal. The loop waits for three things,
// each taken by its own step: the host's opens and closes of the terminal
// (HostOpenedOrClosed), the host's bytes (TakeHostBytes), and the time of
// the next byte due either way (DeliverDue); once the board is done,
// Linger waits for the host to take its last reply.
class Server {
 public:
  explicit Server(const ServerConfig& config) : config_(config), target_(config.options) {
    target_.SetPaced(config.line_time);
  }
  ~Server() {
    if (held_ >= 0) close(held_);
    if (watch_ >= 0) close(watch_);
    if (master_ >= 0) close(master_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The terminal, the link to it and the signals; false, told, when any
  // cannot be had.
  bool Open();
  // Serves until a signal, the hang-up or (with --once) the dialogue's end.
  void Serve();
  // Lets the host take the last reply, takes the terminal and its link
  // away, writes the files asked for and prints the summary; the status.
  int Finish();

 private:
  int64_t Now() const { return NowMicros() - t0_; }
  // The host's line settings, when they changed.
  void TakeLineSettings();
  // Host bytes due at the board, and the board's bytes due at the host.
  void DeliverDue(int64_t t);
  // With --once: the dialogue is over and the host has its last reply.
  bool DialogueOver(int64_t t);
  int PollTimeoutMs(int64_t t);
  // Reads the terminal's open and close events; true when the last host
  // closed it. (The master sees no hang-up while the slave is held.)
  bool HostClosed();
  // The host closed: what it left is the board's still, then the board is
  // reset for the next write (or kept, with --keep-state). False when the
  // server is to end.
  bool HostGone();
  void TakeHostBytes();
  // A byte the host handed over at got, on its way to the board: as through
  // a UART, bytes handed over faster than the line carries them arrive one
  // line time after the other.
  void FromTheHost(uint8_t byte, int64_t got);
  void Linger();
  int WriteFiles();
  void PrintSummary() const;

  const ServerConfig& config_;
  Target target_;
  int master_ = -1, held_ = -1, watch_ = -1;
  int host_opens_ = 0;
  int resets_ = 0;
  int dialogues_ = 0;  // ended and reset before the next write
  int64_t t0_ = 0;
  std::deque<TimedByte> rx_;  // host bytes on their way to the target
  int64_t rx_free_ = 0;
  Line line_;
  bool have_line_ = false;
  int64_t from_host_ = 0, to_host_ = 0;
  bool signalled_ = false;
  // A board that takes commands after its dialogue's end leaves the line
  // only once neither side has sent for this long: longer than the host
  // waits for an answer, so a check that follows the end, or the next piece
  // of a read-back after a long reply, is still served.
  static constexpr int64_t kQuietAfterEndUs = 2'000'000;
  int64_t last_from_host_ = 0, last_to_host_ = 0;
};

bool Server::Open() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    std::fprintf(stderr, "kakikomi-sim: no pseudo-terminal: %s\n", std::strerror(errno));
    return false;
  }
  const char* slave_name = ptsname(master_);
  if (!slave_name) {
    std::fprintf(stderr, "kakikomi-sim: no pseudo-terminal name: %s\n", std::strerror(errno));
    return false;
  }
  const std::string slave_path = slave_name;
  // Holding the slave open keeps the terminal alive (and its settings) while
  // the host closes and opens it again, as a board stays plugged in.
  held_ = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  if (held_ < 0) {
    std::fprintf(stderr, "kakikomi-sim: %s: %s\n", slave_path.c_str(), std::strerror(errno));
    return false;
  }
  termios raw{};
  tcgetattr(held_, &raw);
  cfmakeraw(&raw);
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  tcsetattr(held_, TCSANOW, &raw);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // The master sees no hang-up while the slave is held, so the host's close
  // is told by the terminal's own open and close events (ours came before).
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ < 0 || inotify_add_watch(watch_, slave_path.c_str(),
                                      IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    std::fprintf(stderr, "kakikomi-sim: cannot watch %s: %s\n", slave_path.c_str(),
                 std::strerror(errno));
    return false;
  }

  struct stat st {};
  if (lstat(config_.link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "kakikomi-sim: %s exists and is no symbolic link\n",
                   config_.link.c_str());
      return false;
    }
    unlink(config_.link.c_str());
  }
  if (symlink(slave_path.c_str(), config_.link.c_str()) != 0) {
    std::fprintf(stderr, "kakikomi-sim: cannot make %s: %s\n", config_.link.c_str(),
                 std::strerror(errno));
    return false;
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::printf("READY %s\n", config_.link.c_str());
  std::fflush(stdout);
  t0_ = NowMicros();
  return true;
}

void Server::Serve() {
  while (true) {
    if (g_stop) {
      signalled_ = true;
      return;
    }
    TakeLineSettings();
    const int64_t t = Now();
    DeliverDue(t);
    if (target_.HungUp() && t >= target_.HangupAt()) return;
    if (DialogueOver(t)) return;

    pollfd fds[2] = {{master_, POLLIN, 0}, {watch_, POLLIN, 0}};
    const int r = poll(fds, 2, PollTimeoutMs(t));
    // The close is taken before the bytes, so that none a new host sent
    // after it is given to the board's old state.
    if (HostClosed() && !HostGone()) return;
    const pollfd& p = fds[0];
    if (r > 0 && (p.revents & POLLIN)) {
      TakeHostBytes();
    } else if (r > 0 && (p.revents & (POLLHUP | POLLERR))) {
      usleep(10000);  // no host on the terminal just now
    }
  }
}

void Server::TakeLineSettings() {
  Line l;
  if (!ReadLine(master_, &l) || (have_line_ && l == line_)) return;
  line_ = l;
  have_line_ = true;
  target_.SetLine(line_.baud, line_.data_bits, line_.parity, line_.stop_bits);
  if (config_.verbose) {
    std::fprintf(stderr, "kakikomi-sim: host line %u bit/s %d%c%s\n", line_.baud, line_.data_bits,
                 "NOEMS"[line_.parity], line_.stop_bits ? "2" : "1");
  }
}

void Server::DeliverDue(int64_t t) {
  while (!rx_.empty() && rx_.front().at_us <= t) {
    target_.Receive(rx_.front().byte, rx_.front().at_us);
    rx_.pop_front();
  }
  auto& out = target_.Output();
  while (!out.empty() && out.front().at_us <= t) {
    if (target_.HungUp() && out.front().at_us > target_.HangupAt()) break;
    uint8_t b = out.front().byte;
    ssize_t n = write(master_, &b, 1);
    if (n != 1) break;  // the host is not reading: try again later
    ++to_host_;
    last_to_host_ = t;
    out.pop_front();
  }
}

bool Server::DialogueOver(int64_t t) {
  // Without --once an ended dialogue waits for the host's close, which
  // resets the board for the next write.
  return config_.once && target_.Ended() && target_.Output().empty() && rx_.empty() &&
         (!target_.TakesCommandsAfterEnd() ||
          t - std::max(last_from_host_, last_to_host_) > kQuietAfterEndUs);
}

int Server::PollTimeoutMs(int64_t t) {
  int64_t next = t + 50000;
  if (!rx_.empty()) next = std::min(next, rx_.front().at_us);
  const auto& out = target_.Output();
  if (!out.empty()) next = std::min(next, std::max(out.front().at_us, t + 1000));
  return static_cast<int>(std::max<int64_t>(0, (next - t + 999) / 1000));
}

bool Server::HostClosed() {
  bool closed = false;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(watch_, events, sizeof events)) > 0;) {
    for (char* p = events; p < events + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->mask & IN_OPEN) ++host_opens_;
      if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
        host_opens_ = std::max(0, host_opens_ - 1);
        closed = closed || host_opens_ == 0;
      }
      p += sizeof(inotify_event) + e->len;
    }
  }
  return closed;
}

bool Server::HostGone() {
  if (config_.keep_state && !target_.HungUp()) {
    // A board left as it was still sends what it was to, but to nobody:
    // a reply due after the host's close is not the next host's. What the
    // line holds from here on may be a new host's already, and the
    // board's answers to it are kept.
    target_.Output().clear();
    tcflush(held_, TCIFLUSH);
  }
  // What the host sent before it closed is the board's still, though paced
  // at the line's rate it may not have reached it: a 3052F or 3067F write
  // ends with an 'N' the host does not wait to see taken. No new host has
  // opened yet while the count is 0, so the master's bytes are the old
  // one's. When a new host opened in the same look at the line, its bytes
  // may follow them: a new host starts with the 0x00 of the rate's
  // matching, so what comes before the first 0x00 is the old host's.
  std::vector<uint8_t> next_host;  // kept for the board once reset
  bool old_host = true;
  uint8_t buf[4096];
  for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;) {
    from_host_ += n;
    for (ssize_t i = 0; i < n; ++i) {
      if (host_opens_ > 0 && buf[i] == 0x00) old_host = false;
      if (old_host) {
        rx_.push_back({Now(), buf[i]});
      } else {
        next_host.push_back(buf[i]);
      }
    }
  }
  for (const TimedByte& b : rx_) target_.Receive(b.byte, std::min(b.at_us, Now()));
  rx_.clear();
  if (config_.once && target_.Ended()) return false;  // the host is done with the board
  if (!config_.keep_state && !target_.HungUp()) {
    if (target_.Ended()) ++dialogues_;
    // A board is reset into boot mode before the next write: what the
    // boot mode, its program and RAM held starts over, the flash stays.
    target_.Reset();
    rx_.clear();
    // Nor do its replies still on their way to the host that closed; the
    // bytes the host side held were shared out above.
    tcflush(held_, TCIFLUSH);
    ++resets_;
    if (config_.verbose) std::fprintf(stderr, "kakikomi-sim: host closed; board reset\n");
  }
  const int64_t got = Now();
  for (const uint8_t b : next_host) FromTheHost(b, got);
  return true;
}

void Server::TakeHostBytes() {
  uint8_t buf[4096];
  const ssize_t n = read(master_, buf, sizeof buf);
  const int64_t got = Now();
  for (ssize_t i = 0; i < n; ++i) FromTheHost(buf[i], got);
  from_host_ += std::max<ssize_t>(n, 0);
}

void Server::FromTheHost(uint8_t byte, int64_t got) {
  const int64_t per = config_.line_time
                          ? ByteMicros(line_.baud, line_.data_bits, line_.parity, line_.stop_bits)
                          : 0;
  rx_free_ = std::max(rx_free_, got) + per;
  rx_.push_back({per ? rx_free_ : got, byte});
  last_from_host_ = std::max(last_from_host_, per ? rx_free_ : got);
}

void Server::Linger() {
  close(held_);
  held_ = -1;
  const int64_t until = NowMicros() + static_cast<int64_t>(config_.linger_ms) * 1000;
  while (!g_stop && NowMicros() < until) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && (p.revents & POLLHUP)) break;
    if (p.revents & POLLIN) {
      uint8_t buf[256];
      if (read(master_, buf, sizeof buf) > 0) continue;
    }
  }
}

int Server::Finish() {
  const bool hung = target_.HungUp();
  if (target_.Ended() && !hung) ++dialogues_;
  // Let the host take the last reply before the terminal goes away.
  if (!signalled_ && !hung) Linger();
  if (held_ >= 0) close(held_);
  close(watch_);
  close(master_);
  held_ = watch_ = master_ = -1;
  unlink(config_.link.c_str());
  const int status = WriteFiles();
  PrintSummary();
  return status;
}

int Server::WriteFiles() {
  int status = 0;
  const auto put = [&status](const std::string& path, const void* data, std::size_t size) {
    if (path.empty() || WriteFile(path, data, size)) return;
    std::fprintf(stderr, "kakikomi-sim: cannot write %s\n", path.c_str());
    status = 1;
  };
  put(config_.flash_out, target_.Flash().data(), target_.Flash().size());
  put(config_.writer_out, target_.WriterImage().data(), target_.WriterImage().size());
  if (!config_.transcript.empty()) {
    std::string text;
    for (const Target::Event& e : target_.Transcript()) {
      text += fmt::format("{}.{:06} {} {:02X}\n", e.at_us / 1000000, e.at_us % 1000000,
                          e.from_host ? "host" : "target", e.byte);
    }
    put(config_.transcript, text.data(), text.size());
  }
  return status;
}

void Server::PrintSummary() const {
  for (const std::string& d : target_.Deviations()) {
    std::fprintf(stderr, "kakikomi-sim: deviation: %s\n", d.c_str());
  }
  const bool hung = target_.HungUp();
  std::printf(
      "kakikomi-sim: %s %s, matched %u bit/s, ended at %u bit/s, %lld bytes from the host, %lld "
      "to it, %lld bytes programmed, %zu deviations\n",
      std::string(RowOf(config_.options.chip).name).c_str(),
      hung              ? "hung up"
      : target_.Ended() ? "dialogue ended"
                        : "stopped",
      target_.MatchedRate(), target_.LineRate(), static_cast<long long>(from_host_),
      static_cast<long long>(to_host_), static_cast<long long>(target_.ProgrammedBytes()),
      target_.Deviations().size());
  std::printf("kakikomi-sim: %d dialogue%s ended\n", dialogues_, dialogues_ == 1 ? "" : "s");
  if (resets_ > 0) {
    std::printf("kakikomi-sim: reset into boot mode %d time%s as the host closed the line\n",
                resets_, resets_ == 1 ? "" : "s");
  }
  for (const Target::Unfired& u : target_.UnfiredFaults()) {
    const std::string step(FaultStepName(u.fault->step));
    std::printf("kakikomi-sim: fault %s never fired (its step %s came %d time%s)\n",
                u.fault->text.empty() ? step.c_str() : u.fault->text.c_str(), step.c_str(),
                u.step_count, u.step_count == 1 ? "" : "s");
  }
  std::fflush(stdout);
}

}  // namespace

int RunServer(const ServerConfig& config) {
  Server server(config);
  if (!server.Open()) return 1;
  server.Serve();
  return server.Finish();
}

}  // namespace kakikomi::sim
