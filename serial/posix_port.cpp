#include "serial/posix_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "serial/operator.h"
#include "serial/port_holders.h"
#include "serial/stop_signal.h"

namespace kakikomi {

namespace {

using KernelTermios2 = KernelTermios;
static_assert(sizeof(KernelTermios2) == 44);

const unsigned long kGetTermios2 = _IOR('T', 0x2A, KernelTermios2);
const unsigned long kSetTermios2 = _IOW('T', 0x2B, KernelTermios2);
constexpr tcflag_t kBaudMask = 0x0000100f;    // CBAUD
constexpr tcflag_t kInBaudMask = 0x100f0000;  // CIBAUD
constexpr tcflag_t kOtherRate = 0x00001000;   // BOTHER: the rate is in c_ospeed
// The kernel's indices into c_cc.
constexpr int kVMin = 6, kVTime = 5, kVStart = 8, kVStop = 9;

// Standard rates keep their code so that tools that only know the codes
// (cfgetospeed) read the rate back; others go by number.
struct RateCode {
  uint32_t rate;
  tcflag_t code;
};
constexpr RateCode kRateCodes[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

}  // namespace

// Another process that has the device open: "name (pid N)", or empty. The
// process that holds the master of a pseudo-terminal is its far end (a
// board's emulator), not a program in the way, and is not counted.
std::string OtherHolder(const std::string& device) {
  struct stat dev {};
  if (::stat(device.c_str(), &dev) != 0 || !S_ISCHR(dev.st_mode)) return {};
  const std::vector<PortHolder> holders = FindPortHolders(device);
  if (holders.empty()) return {};
  const PortHolder& h = holders.front();
  return (h.command.empty() ? std::string("a process") : h.command) + " (pid " +
         std::to_string(h.pid) + ")";
}

const char* DefaultComDevice(int index) {
  static constexpr const char* kDefaults[] = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0"};
  return index >= 0 && index <= 2 ? kDefaults[index] : "";
}

OpenFailure OpenFailureOf(std::string_view reason) {
  // The port hands over the system's own words for the failure.
  if (reason == std::strerror(EACCES)) return OpenFailure::Denied;
  if (reason == std::strerror(ENOENT)) return OpenFailure::Missing;
  if (reason.rfind(std::strerror(EBUSY), 0) == 0 || reason == std::strerror(EWOULDBLOCK)) {
    return OpenFailure::Busy;
  }
  return OpenFailure::Other;
}

namespace {

int64_t NowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SleepUntil(int64_t us) {
  timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

int Waiting(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// The system's clock and the driver's output queue, for the pacing of a
// device's sends.
struct TermiosPacing final : SendPacing {
  explicit TermiosPacing(int fd) : fd(fd) {}
  int fd;
  int drain_error = 0;
  int64_t Now() override { return NowMicros(); }
  void SleepUntil(int64_t us) override { ::kakikomi::SleepUntil(us); }
  int Queued() override {
    int queued = 0;
    return ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
  }
  bool Drain() override {
    if (tcdrain(fd) == 0 || errno == EINTR) return true;
    drain_error = errno;
    return false;
  }
};

}  // namespace

LineFrame FrameFromTermios(const KernelTermios2& t) {
  LineFrame f;
  f.rate = t.c_ospeed;
  if (f.rate == 0) {
    for (const auto& rc : kRateCodes) {
      if ((t.c_cflag & kBaudMask) == rc.code) f.rate = rc.rate;
    }
  }
  switch (t.c_cflag & CSIZE) {
    case CS5:
      f.data_bits = 5;
      break;
    case CS6:
      f.data_bits = 6;
      break;
    case CS7:
      f.data_bits = 7;
      break;
    default:
      f.data_bits = 8;
      break;
  }
  if (!(t.c_cflag & PARENB)) {
    f.parity = 0;
  } else if (t.c_cflag & CMSPAR) {
    f.parity = (t.c_cflag & PARODD) ? 3 : 4;
  } else {
    f.parity = (t.c_cflag & PARODD) ? 1 : 2;
  }
  f.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 0;
  f.xon_xoff = (t.c_iflag & IXON) && (t.c_iflag & IXOFF);
  return f;
}

namespace {
// Raw: no echo, no line editing, no signal characters, no CR/LF mapping, no
// output processing, no stripping or marking of bytes. The parity check
// switch (INPCK) and hardware flow control stay as the port had them.
void MakeRaw(KernelTermios2* t) {
  t->c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXANY |
                  IMAXBEL | IXON | IXOFF);
  t->c_oflag &= ~OPOST;
  t->c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  // Receiving on, modem status lines do not gate the line.
  t->c_cflag |= CREAD | CLOCAL;
  t->c_cc[kVMin] = 0;
  t->c_cc[kVTime] = 0;
}

}  // namespace

bool TermiosFromFrame(const LineFrame& f, KernelTermios2* t) {
  if (!Possible(f)) return false;
  MakeRaw(t);
  tcflag_t code = kOtherRate;
  for (const auto& rc : kRateCodes) {
    if (rc.rate == f.rate) code = rc.code;
  }
  t->c_cflag &= ~(kBaudMask | kInBaudMask);  // input rate follows the output rate
  t->c_cflag |= code;
  t->c_ospeed = f.rate;
  t->c_ispeed = f.rate;

  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t->c_cflag = (t->c_cflag & ~CSIZE) | kSizes[f.data_bits - 5];
  t->c_cflag &= ~(PARENB | PARODD | CMSPAR);
  switch (f.parity) {
    case 1:
      t->c_cflag |= PARENB | PARODD;
      break;
    case 2:
      t->c_cflag |= PARENB;
      break;
    case 3:
      t->c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case 4:
      t->c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  // One and a half stop bits exist only with 5 data bits, where CSTOPB
  // gives them.
  if (f.stop_bits == 0) {
    t->c_cflag &= ~CSTOPB;
  } else {
    t->c_cflag |= CSTOPB;
  }
  if (f.xon_xoff) {
    t->c_iflag |= IXON | IXOFF;
    t->c_cc[kVStart] = 0x11;
    t->c_cc[kVStop] = 0x13;
  }
  return true;
}

PosixPort::~PosixPort() {
  for (auto& [fd, line] : lines_) {
    RestoreLatency(fd, line);
    ioctl(fd, TIOCNXCL);
    ::close(fd);
  }
}

namespace {
int SystemSerialCall(int fd, unsigned long request, void* serial) {
  return ioctl(fd, request, serial);
}
}  // namespace

void PosixPort::AskLowLatency(int fd, Line* line) {
  const SerialFlagsCall call = serial_call_ ? serial_call_ : &SystemSerialCall;
  serial_struct serial{};
  // A pseudo-terminal or a driver without the call: nothing to ask.
  if (call(fd, TIOCGSERIAL, &serial) != 0) return;
  if ((serial.flags & ASYNC_LOW_LATENCY) != 0) return;
  serial.flags |= ASYNC_LOW_LATENCY;
  line->low_latency_set = call(fd, TIOCSSERIAL, &serial) == 0;
}

void PosixPort::RestoreLatency(int fd, const Line& line) {
  if (!line.low_latency_set) return;
  const SerialFlagsCall call = serial_call_ ? serial_call_ : &SystemSerialCall;
  serial_struct serial{};
  if (call(fd, TIOCGSERIAL, &serial) != 0) return;
  serial.flags &= ~ASYNC_LOW_LATENCY;
  call(fd, TIOCSSERIAL, &serial);
}

bool PosixPort::Fail(const char* what, int err) {
  last_error_ = std::string(what) + ": " + std::strerror(err);
  return false;
}

PosixPort::Line* PosixPort::Find(int handle) {
  auto it = lines_.find(handle);
  if (it == lines_.end()) {
    Fail("port", EBADF);
    return nullptr;
  }
  return &it->second;
}

int PosixPort::Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
                    std::string* reason) {
  auto fail = [&](int fd, int err) {
    if (fd >= 0) ::close(fd);
    last_error_ = std::strerror(err);
    if (reason) *reason = last_error_;
    return kNotOpened;
  };
  // TIOCEXCL and the lock keep out only those who come later.
  const std::string holder = OtherHolder(device);
  if (!holder.empty()) {
    fail(-1, EBUSY);
    last_error_ += " (held by " + holder + ")";
    if (reason) *reason = last_error_;
    return kNotOpened;
  }
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(-1, errno);
  if (!isatty(fd)) return fail(fd, ENOTTY);
  // TIOCEXCL does not stop root; the lock does, among programs that take it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(fd, errno == EWOULDBLOCK ? EBUSY : errno);
  if (ioctl(fd, TIOCEXCL) != 0) return fail(fd, errno);
  KernelTermios2 t{};
  if (ioctl(fd, kGetTermios2, &t) != 0) return fail(fd, errno);
  MakeRaw(&t);
  if (ioctl(fd, kSetTermios2, &t) != 0) return fail(fd, errno);
  Line line;
  line.frame = FrameFromTermios(t);
  line.write_limit_ms = settings.write_limit_ms;
  line.write_limit_per_byte_ms = settings.write_limit_per_byte_ms;
  AskLowLatency(fd, &line);
  line.pacing = std::make_shared<TermiosPacing>(fd);
  lines_[fd] = line;
  // The system's queues are its own on Linux: nothing to set up.
  if (!Configure(fd, settings, frame)) {
    Close(fd);
    return kRefused;
  }
  return fd;
}

bool PosixPort::Configure(int handle, const LineSettings& settings, LineFrame* frame) {
  Line* line = Find(handle);
  if (!line) return false;
  // Bytes sent at the old settings leave at them.
  if (line->pacing) line->pacing->AwaitFree();
  KernelTermios2 t{};
  if (ioctl(handle, kGetTermios2, &t) != 0) return Fail("get state", errno);
  if (!TermiosFromFrame(FrameFor(FrameFromTermios(t), settings), &t)) {
    return Fail("set state", EINVAL);
  }
  if (ioctl(handle, kSetTermios2, &t) != 0) return Fail("set state", errno);
  // Time writes in the frame the port now has (the driver may round the rate).
  KernelTermios2 now{};
  line->frame =
      ioctl(handle, kGetTermios2, &now) == 0 ? FrameFromTermios(now) : FrameFromTermios(t);
  if (frame) *frame = line->frame;
  return true;
}

bool PosixPort::Close(int handle) {
  Line* line = Find(handle);
  if (!line) return false;
  // The last send is out before the line goes.
  if (line->pacing) line->pacing->AwaitFree();
  RestoreLatency(handle, lines_[handle]);
  ioctl(handle, TIOCNXCL);
  lines_.erase(handle);
  if (::close(handle) != 0) return Fail("close", errno);
  return true;
}

bool PosixPort::Write(int handle, const uint8_t* data, int count) {
  Line* line = Find(handle);
  if (!line || count < 0) return false;
  auto& pacing = static_cast<TermiosPacing&>(*line->pacing);
  // Without flow control the bytes before must be out first; this send's
  // own line time is waited for by the next use of the line.
  const bool held_late = !line->frame.xon_xoff;
  if (held_late) pacing.AwaitFree();
  const int64_t start = NowMicros();
  const int64_t give_up =
      start +
      (int64_t{line->write_limit_ms} + int64_t{line->write_limit_per_byte_ms} * count) * 1000;
  int done = 0;
  while (done < count) {
    const ssize_t n = ::write(handle, data + done, static_cast<size_t>(count - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return WriteFailed(line, NoteLost(line, errno));
    const int64_t left = give_up - NowMicros();
    if (left <= 0) return WriteFailed(line, ETIMEDOUT);
    pollfd p{handle, POLLOUT, 0};
    const timespec ts{static_cast<time_t>(left / 1000000),
                      static_cast<long>((left % 1000000) * 1000)};
    ppoll(&p, 1, &ts, nullptr);
  }
  if (held_late) {
    pacing.Sent(line->frame, start, count);
    return true;
  }
  pacing.drain_error = 0;
  if (!pacing.Hold(line->frame, start, count, give_up)) {
    return WriteFailed(line, pacing.drain_error != 0 ? pacing.drain_error : ETIMEDOUT);
  }
  return true;
}

bool PosixPort::WriteFailed(Line* line, int err) {
  line->write_failed = true;
  return Fail("write", err);
}

int PosixPort::BytesWaiting(int handle) {
  Line* line = Find(handle);
  if (!line) return -1;
  // Linux keeps no sticky line-error state that would stop the transfer
  // (errors arrive in-band or are dropped). The count query tells a
  // vanished device, which a raw read that gives nothing does not.
  const int n = Waiting(handle);
  if (n < 0) Fail("count", NoteLost(line, errno));
  return n;
}

int PosixPort::Read(int handle, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) {
  Line* line = Find(handle);
  if (!line || max < 0) return -1;
  const int64_t until = NowMicros() + std::max<int64_t>(wait_us, 0);
  const int stop_fd = stop ? stop->Descriptor() : -1;
  // A read that may wait is asked for when its caller found nothing
  // waiting: it waits first, then reads what came. Once the stop is asked
  // for it waits for nothing, but what waits is still taken.
  bool wait_first = wait_us > 0 && max > 0 && !(stop && stop->Requested());
  for (;;) {
    if (!wait_first) {
      const ssize_t n = ::read(handle, data, static_cast<size_t>(max));
      if (n > 0) return static_cast<int>(n);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        Fail("read", NoteLost(line, errno));
        return -1;
      }
    }
    wait_first = false;
    if (max == 0 || (stop && stop->Requested())) return 0;
    const int64_t left = until - NowMicros();
    if (left <= 0) return 0;
    pollfd p[2] = {{handle, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const timespec ts{static_cast<time_t>(left / 1000000),
                      static_cast<long>((left % 1000000) * 1000)};
    const int r = ppoll(p, stop_fd >= 0 ? 2 : 1, &ts, nullptr);
    // A signal ends the wait too: the caller looks at what it asked for
    // (Ctrl-C, a termination) before it waits again.
    if (r < 0) return 0;
    if (r > 0 && (p[0].revents & (POLLHUP | POLLERR)) && !(p[0].revents & POLLIN)) {
      // A hung-up or failed line reports at once without input: hold for
      // the rest of the wait (or the stop) anyway, so no caller spins.
      if (line->lost.empty()) line->lost = "the line hung up";
      pollfd q{stop_fd, POLLIN, 0};
      const int64_t rest = std::max<int64_t>(until - NowMicros(), 0);
      const timespec rts{static_cast<time_t>(rest / 1000000),
                         static_cast<long>((rest % 1000000) * 1000)};
      ppoll(&q, stop_fd >= 0 ? 1 : 0, &rts, nullptr);
      return 0;
    }
  }
}

int PosixPort::NoteLost(Line* line, int err) {
  if ((err == EIO || err == ENXIO || err == ENODEV) && line->lost.empty()) {
    line->lost = std::strerror(err);
  }
  return err;
}

bool PosixPort::LineLost(int handle, std::string* reason) {
  auto it = lines_.find(handle);
  if (it == lines_.end()) return false;
  // A write that failed (timed out) on a line whose far end is gone saw
  // only its bytes not leaving: the count query tells the line is gone.
  // Every other way a line goes is seen by the count, read or wait that
  // meets it, so a line whose writes all went out is not asked again.
  if (it->second.lost.empty() && it->second.write_failed && Waiting(handle) < 0) {
    NoteLost(&it->second, errno);
  }
  if (it->second.lost.empty()) return false;
  if (reason) *reason = it->second.lost;
  return true;
}

}  // namespace kakikomi
