#include "serial/posix_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/epoll.h>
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
#include <utility>
#include <vector>

#include "serial/operator.h"
#include "serial/port_holders.h"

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

void SleepFor(int64_t us) {
  if (us > 0) SleepUntil(NowMicros() + us);
}

int Waiting(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

}  // namespace

void StateFromTermios(const KernelTermios2& t, PortState* s) {
  s->BaudRate = t.c_ospeed;
  if (s->BaudRate == 0) {
    for (const auto& rc : kRateCodes) {
      if ((t.c_cflag & kBaudMask) == rc.code) s->BaudRate = rc.rate;
    }
  }
  switch (t.c_cflag & CSIZE) {
    case CS5:
      s->ByteSize = 5;
      break;
    case CS6:
      s->ByteSize = 6;
      break;
    case CS7:
      s->ByteSize = 7;
      break;
    default:
      s->ByteSize = 8;
      break;
  }
  if (!(t.c_cflag & PARENB)) {
    s->Parity = 0;
  } else if (t.c_cflag & CMSPAR) {
    s->Parity = (t.c_cflag & PARODD) ? 3 : 4;
  } else {
    s->Parity = (t.c_cflag & PARODD) ? 1 : 2;
  }
  s->StopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
  s->XonChar = t.c_cc[kVStart];
  s->XoffChar = t.c_cc[kVStop];
  // termios has no thresholds for sending XOFF/XON.
  s->XonLim = 0;
  s->XoffLim = 0;
  s->Flags =
      ((t.c_iflag & IXON) ? PortState::kOutX : 0) | ((t.c_iflag & IXOFF) ? PortState::kInX : 0);
  s->opaque.assign(reinterpret_cast<const char*>(&t), sizeof t);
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

bool TermiosFromState(const PortState& s, KernelTermios2* t) {
  if (s.BaudRate == 0 || s.ByteSize < 5 || s.ByteSize > 8 || s.Parity > 4 || s.StopBits > 2) {
    return false;
  }
  MakeRaw(t);
  tcflag_t code = kOtherRate;
  for (const auto& rc : kRateCodes) {
    if (rc.rate == s.BaudRate) code = rc.code;
  }
  t->c_cflag &= ~(kBaudMask | kInBaudMask);  // input rate follows the output rate
  t->c_cflag |= code;
  t->c_ospeed = s.BaudRate;
  t->c_ispeed = s.BaudRate;

  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t->c_cflag = (t->c_cflag & ~CSIZE) | kSizes[s.ByteSize - 5];
  t->c_cflag &= ~(PARENB | PARODD | CMSPAR);
  switch (s.Parity) {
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
  if (s.StopBits == 0) {
    t->c_cflag &= ~CSTOPB;
  } else {
    t->c_cflag |= CSTOPB;
  }
  const uint32_t both = PortState::kOutX | PortState::kInX;
  if ((s.Flags & both) == both) t->c_iflag |= IXON | IXOFF;
  t->c_cc[kVStart] = s.XonChar;
  t->c_cc[kVStop] = s.XoffChar;
  return true;
}

PosixPort::~PosixPort() {
  for (auto& [fd, line] : lines_) {
    RestoreLatency(fd, line);
    ::close(line.epoll_fd);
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

int PosixPort::Open(const std::string& device, std::string* reason) {
  auto fail = [&](int fd, int err) {
    if (fd >= 0) ::close(fd);
    last_error_ = std::strerror(err);
    if (reason) *reason = last_error_;
    return -1;
  };
  // TIOCEXCL and the lock keep out only those who come later.
  const std::string holder = OtherHolder(device);
  if (!holder.empty()) {
    fail(-1, EBUSY);
    last_error_ += " (held by " + holder + ")";
    if (reason) *reason = last_error_;
    return -1;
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
  line.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (line.epoll_fd < 0) return fail(fd, errno);
  epoll_event ev{};
  // Edge-triggered: every arrival wakes a wait, also while earlier bytes
  // still sit in the queue, so waiting for "more" needs no timed polls.
  ev.events = EPOLLIN | EPOLLET;
  ev.data.fd = fd;
  if (epoll_ctl(line.epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) {
    const int err = errno;
    ::close(line.epoll_fd);
    return fail(fd, err);
  }
  StateFromTermios(t, &line.state);
  AskLowLatency(fd, &line);
  line.line_free_us = NowMicros();
  lines_[fd] = line;
  return fd;
}

bool PosixPort::SetupQueues(int handle, int input_size, int output_size) {
  (void)output_size;
  Line* line = Find(handle);
  if (!line || input_size <= 0) return false;
  line->input_size = static_cast<std::size_t>(input_size);
  return true;
}

bool PosixPort::GetState(int handle, PortState* state) {
  if (!Find(handle) || !state) return false;
  KernelTermios2 t{};
  if (ioctl(handle, kGetTermios2, &t) != 0) return Fail("get state", errno);
  StateFromTermios(t, state);
  return true;
}

bool PosixPort::SetState(int handle, const PortState& state) {
  Line* line = Find(handle);
  if (!line) return false;
  KernelTermios2 t{};
  if (state.opaque.size() == sizeof t) {
    std::memcpy(&t, state.opaque.data(), sizeof t);
  } else if (ioctl(handle, kGetTermios2, &t) != 0) {
    return Fail("get state", errno);
  }
  if (!TermiosFromState(state, &t)) return Fail("set state", EINVAL);
  if (ioctl(handle, kSetTermios2, &t) != 0) return Fail("set state", errno);
  // Time writes in the frame the port now has (the driver may round the rate).
  KernelTermios2 now{};
  if (ioctl(handle, kGetTermios2, &now) == 0) {
    StateFromTermios(now, &line->state);
  } else {
    line->state = state;
  }
  return true;
}

bool PosixPort::SetTimeouts(int handle, const PortTimeouts& timeouts) {
  Line* line = Find(handle);
  if (!line) return false;
  line->write_constant_ms = timeouts.WriteTotalTimeoutConstant;
  line->write_per_byte_ms = timeouts.WriteTotalTimeoutMultiplier;
  return true;
}

bool PosixPort::Close(int handle) {
  if (!Find(handle)) return false;
  RestoreLatency(handle, lines_[handle]);
  ioctl(handle, TIOCNXCL);
  ::close(lines_[handle].epoll_fd);
  lines_.erase(handle);
  if (::close(handle) != 0) return Fail("close", errno);
  return true;
}

bool PosixPort::Write(int handle, const uint8_t* data, int count) {
  Line* line = Find(handle);
  if (!line || count < 0) return false;
  const int64_t start = NowMicros();
  const int64_t give_up =
      start + (int64_t{line->write_constant_ms} + int64_t{line->write_per_byte_ms} * count) * 1000;
  int done = 0;
  while (done < count) {
    const ssize_t n = ::write(handle, data + done, static_cast<size_t>(count - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return Fail("write", NoteLost(line, errno));
    const int64_t left = give_up - NowMicros();
    if (left <= 0) return Fail("write", ETIMEDOUT);
    pollfd p{handle, POLLOUT, 0};
    const timespec ts{static_cast<time_t>(left / 1000000),
                      static_cast<long>((left % 1000000) * 1000)};
    ppoll(&p, 1, &ts, nullptr);
  }
  // Bytes still in the driver's queue (held by XOFF, say) must not keep us
  // past the time-out, so wait for the queue first, then for the last frame.
  for (;;) {
    int queued = 0;
    if (ioctl(handle, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
    if (NowMicros() >= give_up) return Fail("write", ETIMEDOUT);
    SleepFor(std::min<int64_t>(1000, LineTimeMicros(line->state, queued)));
  }
  if (tcdrain(handle) != 0 && errno != EINTR) return Fail("write", errno);
  // Drivers that report "drained" while bytes are still on the wire (a
  // pseudo-terminal, some USB adapters) would let a caller queue faster than
  // the line runs: hold until the bytes' line time has passed.
  const int64_t ends = std::max(start, line->line_free_us) + LineTimeMicros(line->state, count);
  SleepUntil(ends);
  line->line_free_us = std::max(ends, NowMicros());
  // A long send echoed by the target would overrun the system's 4095 bytes
  // on a line without flow control before the caller counts again.
  Drain(handle, line);
  return true;
}

bool PosixPort::Drain(int fd, Line* line) {
  while (line->input.size() < line->input_size) {
    uint8_t buf[4096];
    const std::size_t room = std::min(sizeof buf, line->input_size - line->input.size());
    const ssize_t n = ::read(fd, buf, room);
    if (n > 0) {
      line->input.insert(line->input.end(), buf, buf + n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno != EAGAIN) {
      Fail("read", NoteLost(line, errno));
      return false;
    } else {
      break;
    }
  }
  return true;
}

int PosixPort::ClearErrorsAndCount(int handle) {
  Line* line = Find(handle);
  if (!line) return -1;
  // Linux keeps no sticky line-error state that would stop the transfer
  // (errors arrive in-band or are dropped), so there is nothing to clear.
  // The count query also tells a vanished device, which a raw read that
  // gives nothing does not.
  if (Waiting(handle) < 0) {
    Fail("count", NoteLost(line, errno));
    return -1;
  }
  if (!Drain(handle, line)) return -1;
  const int n = static_cast<int>(line->input.size());
  line->waiting_at_least = n;
  return n;
}

int PosixPort::Read(int handle, uint8_t* data, int max) {
  Line* line = Find(handle);
  if (!line || max < 0) return -1;
  if (!Drain(handle, line)) return -1;
  const int got =
      static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(max), line->input.size()));
  std::copy_n(line->input.begin(), got, data);
  line->input.erase(line->input.begin(), line->input.begin() + got);
  line->waiting_at_least = static_cast<int>(line->input.size());
  return got;
}

void PosixPort::WaitInput(int handle, int64_t max_us) {
  if (max_us <= 0) return;
  const int64_t until = NowMicros() + max_us;
  Line* line = Find(handle);
  if (!line) {
    SleepUntil(until);
    return;
  }
  // An edge left over from bytes the caller has already counted may end this
  // wait early once; the caller counts again and waits on.
  epoll_event ev{};
  const timespec ts{static_cast<time_t>(max_us / 1000000),
                    static_cast<long>((max_us % 1000000) * 1000)};
  const int r = epoll_pwait2(line->epoll_fd, &ev, 1, &ts, nullptr);
  if (r > 0 && (ev.events & EPOLLHUP) && line->lost.empty()) line->lost = "the line hung up";
  if (r > 0 && !(ev.events & EPOLLIN)) {
    // A hung-up or failed line reports at once without input: hold anyway.
    SleepUntil(until);
  } else if (r < 0 && errno != EINTR) {
    SleepUntil(until);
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
  // A write that timed out on a line whose far end is gone saw only its
  // bytes not leaving: the count query tells the line is gone.
  if (it->second.lost.empty() && Waiting(handle) < 0) NoteLost(&it->second, errno);
  if (it->second.lost.empty()) return false;
  if (reason) *reason = it->second.lost;
  return true;
}

}  // namespace kakikomi
