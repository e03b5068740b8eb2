#include "serial/win_port.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "serial/operator.h"
#include "serial/send_pacing.h"
#include "serial/stop_signal.h"

namespace kakikomi {

namespace {

// Microseconds of a steady clock for the pacing of sends; QueryPerformance-
// Counter, since GetTickCount moves in scheduler ticks.
int64_t NowMicros() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  const int64_t ticks = static_cast<int64_t>(c.QuadPart);
  return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

void SleepMs(int64_t ms) {
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

void SleepUntil(int64_t us) {
  const int64_t left = us - NowMicros();
  if (left > 0) SleepMs((left + 999) / 1000);
}

// The handle number the link keeps. Kernel handles keep their meaning in 32
// bits, so nothing is lost.
int NumberOf(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

bool GoneError(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:  // USB serial drivers, once unplugged
    case ERROR_BAD_COMMAND:    // usbser.sys, once unplugged
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_IO_DEVICE:
    case ERROR_INVALID_HANDLE:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string Win32DeviceName(const std::string& device) {
  if (device.size() > 3 && (device[0] | 0x20) == 'c' && (device[1] | 0x20) == 'o' &&
      (device[2] | 0x20) == 'm' && std::all_of(device.begin() + 3, device.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    return "\\\\.\\" + device;
  }
  return device;
}

std::string Win32ErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text != nullptr) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(std::max(size, 0)));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), size, nullptr, nullptr);
  }
  if (text != nullptr) LocalFree(text);
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  if (out.empty()) out = "system error";
  return out + " (error " + std::to_string(code) + ")";
}

const char* DefaultComDevice(int index) {
  static constexpr const char* kDefaults[] = {"\\\\.\\COM1", "\\\\.\\COM2", "\\\\.\\COM3"};
  return index >= 0 && index <= 2 ? kDefaults[index] : "";
}

OpenFailure OpenFailureOf(std::string_view reason) {
  const auto has = [&](DWORD code) {
    return reason.find("(error " + std::to_string(code) + ")") != std::string_view::npos;
  };
  if (has(ERROR_FILE_NOT_FOUND) || has(ERROR_PATH_NOT_FOUND)) return OpenFailure::Missing;
  // A communications device opened by another program refuses with "access
  // denied"; rights to a COM port are not withheld from users.
  if (has(ERROR_ACCESS_DENIED) || has(ERROR_SHARING_VIOLATION)) return OpenFailure::Busy;
  return OpenFailure::Other;
}

LineFrame FrameFromDcb(const DCB& dcb) {
  LineFrame f;
  f.rate = dcb.BaudRate;
  f.data_bits = dcb.ByteSize;
  f.parity = dcb.Parity;
  f.stop_bits = dcb.StopBits;
  f.xon_xoff = dcb.fOutX && dcb.fInX;
  return f;
}

void DcbFromFrame(const LineFrame& f, DCB* dcb) {
  dcb->DCBlength = sizeof *dcb;
  dcb->BaudRate = f.rate;
  dcb->ByteSize = f.data_bits;
  dcb->Parity = f.parity;
  dcb->StopBits = f.stop_bits;
  dcb->fOutX = f.xon_xoff;
  dcb->fInX = f.xon_xoff;
  if (f.xon_xoff) {
    dcb->XonChar = 0x11;
    dcb->XoffChar = 0x13;
    dcb->XonLim = 100;
    dcb->XoffLim = 100;
  }
}

namespace {

// The system's clock, for the pacing of a device's sends. A write that XOFF
// holds back is given up by the system at the write limit the opening set
// (WriteFile's time-outs), so the driver's queue need not be watched here.
struct WinPacing final : SendPacing {
  int64_t Now() override { return NowMicros(); }
  void SleepUntil(int64_t us) override { ::kakikomi::SleepUntil(us); }
  int Queued() override { return 0; }
  bool Drain() override { return true; }
};

}  // namespace

struct WinPort::Line {
  HANDLE h = INVALID_HANDLE_VALUE;
  WinPacing pacing;         // when the sends' bytes are (or were) out on the line
  LineFrame frame;          // the frame writes are timed in
  COMMTIMEOUTS timeouts{};  // as the system has them now
  std::string lost;
};

WinPort::WinPort() = default;

WinPort::~WinPort() {
  while (!lines_.empty()) Close(lines_.begin()->first);
}

bool WinPort::Fail(const char* what, unsigned long code) {
  last_error_ = std::string(what) + ": " + Win32ErrorText(code);
  return false;
}

unsigned long WinPort::NoteLost(Line* line, unsigned long code) {
  if (GoneError(code) && line->lost.empty()) line->lost = Win32ErrorText(code);
  return code;
}

WinPort::Line* WinPort::Find(int handle) {
  auto it = lines_.find(handle);
  if (it == lines_.end()) {
    Fail("port", ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

bool WinPort::ReadLimit(Line* line, DWORD total_ms) {
  COMMTIMEOUTS t = line->timeouts;
  // MAXDWORD, MAXDWORD, n: a read returns at once with what waits, or at
  // the first byte that comes, or after n ms with none. MAXDWORD, 0, 0:
  // at once with what waits, also nothing.
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = total_ms == 0 ? 0 : MAXDWORD;
  t.ReadTotalTimeoutConstant = total_ms;
  if (t.ReadTotalTimeoutMultiplier == line->timeouts.ReadTotalTimeoutMultiplier &&
      t.ReadTotalTimeoutConstant == line->timeouts.ReadTotalTimeoutConstant &&
      t.ReadIntervalTimeout == line->timeouts.ReadIntervalTimeout) {
    return true;
  }
  if (!SetCommTimeouts(line->h, &t)) return Fail("set time-outs", NoteLost(line, GetLastError()));
  line->timeouts = t;
  return true;
}

int WinPort::Open(const std::string& device, const LineSettings& settings, LineFrame* frame,
                  std::string* reason) {
  const std::string name = Win32DeviceName(device);
  // No sharing: while this handle lives, every other opener gets "access
  // denied", and this open gets it while another program holds the port.
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  auto fail = [&](DWORD code) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    last_error_ = Win32ErrorText(code);
    if (code == ERROR_ACCESS_DENIED) last_error_ += ", the port is in use by another program";
    if (reason) *reason = last_error_;
    return kNotOpened;
  };
  if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
  // A file or a pipe opens too; only a communications device has a state.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &dcb)) return fail(ERROR_BAD_COMMAND);
  if (!SetupComm(h, static_cast<DWORD>(std::max(settings.system_input_queue, 1)),
                 static_cast<DWORD>(std::max(settings.system_output_queue, 1)))) {
    last_error_ = "set up queues: " + Win32ErrorText(GetLastError());
    CloseHandle(h);
    return kSetupFailed;
  }
  auto line = std::make_unique<Line>();
  line->h = h;
  line->frame = FrameFromDcb(dcb);
  const int number = NumberOf(h);
  lines_[number] = std::move(line);
  Line* l = lines_[number].get();
  // The system gives a write up at its limit; reads are the port's own
  // (see ReadLimit).
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  t.WriteTotalTimeoutMultiplier = static_cast<DWORD>(settings.write_limit_per_byte_ms);
  t.WriteTotalTimeoutConstant = static_cast<DWORD>(settings.write_limit_ms);
  if (!SetCommTimeouts(h, &t) || !Configure(number, settings, frame)) {
    Close(number);
    return kRefused;
  }
  l->timeouts = t;
  return number;
}

bool WinPort::Configure(int handle, const LineSettings& settings, LineFrame* frame) {
  Line* line = Find(handle);
  if (!line) return false;
  // Bytes sent at the old settings leave at them.
  line->pacing.AwaitFree();
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(line->h, &dcb)) return Fail("get state", NoteLost(line, GetLastError()));
  const LineFrame want = FrameFor(FrameFromDcb(dcb), settings);
  if (!Possible(want)) return Fail("set state", ERROR_INVALID_PARAMETER);
  DcbFromFrame(want, &dcb);
  if (!SetCommState(line->h, &dcb)) return Fail("set state", NoteLost(line, GetLastError()));
  // Time writes in the frame the port now has (the driver may round the rate).
  DCB now{};
  now.DCBlength = sizeof now;
  line->frame = GetCommState(line->h, &now) ? FrameFromDcb(now) : want;
  if (frame) *frame = line->frame;
  return true;
}

bool WinPort::Close(int handle) {
  auto it = lines_.find(handle);
  if (it == lines_.end()) return Fail("close", ERROR_INVALID_HANDLE);
  // The last send is out before the line goes.
  it->second->pacing.AwaitFree();
  const HANDLE h = it->second->h;
  lines_.erase(it);
  if (!CloseHandle(h)) return Fail("close", GetLastError());
  return true;
}

bool WinPort::Write(int handle, const uint8_t* data, int count) {
  Line* line = Find(handle);
  if (!line || count < 0) return false;
  // Without flow control the bytes before must be out first; this send's
  // own line time is waited for by the next use of the line, so a byte
  // sent and then awaited as an echo blocks once, in the wait.
  const bool held_late = !line->frame.xon_xoff;
  if (held_late) line->pacing.AwaitFree();
  const int64_t start = NowMicros();
  if (count > 0) {
    // The system gives the write up at the limit the opening set.
    DWORD written = 0;
    if (!WriteFile(line->h, data, static_cast<DWORD>(count), &written, nullptr)) {
      return Fail("write", NoteLost(line, GetLastError()));
    }
    // A write that ran into its limit ends with the bytes it got out.
    if (written < static_cast<DWORD>(count)) return Fail("write", ERROR_TIMEOUT);
  }
  // The driver takes the bytes into its queue and reports them written long
  // before they are on the wire: their line time is counted from when the
  // line was free, so a caller never queues faster than the line runs.
  if (held_late) {
    line->pacing.Sent(line->frame, start, count);
  } else {
    line->pacing.Hold(line->frame, start, count, 0);
  }
  return true;
}

int WinPort::BytesWaiting(int handle) {
  Line* line = Find(handle);
  if (!line) return -1;
  DWORD errors = 0;
  COMSTAT st{};
  // Also clears the line errors, which would stop the transfer otherwise.
  if (!ClearCommError(line->h, &errors, &st)) {
    Fail("count", NoteLost(line, GetLastError()));
    return -1;
  }
  return static_cast<int>(st.cbInQue);
}

int WinPort::Read(int handle, uint8_t* data, int max, int64_t wait_us, const StopSignal* stop) {
  Line* line = Find(handle);
  if (!line || max < 0) return -1;
  if (max == 0) return 0;
  if (wait_us <= 0) {
    // What waits is taken under any of the read time-outs at once; with
    // nothing waiting there is nothing to ask the device.
    const int waiting = BytesWaiting(handle);
    if (waiting <= 0) return waiting;
    DWORD got = 0;
    if (!ReadFile(line->h, data, static_cast<DWORD>(std::min(max, waiting)), &got, nullptr)) {
      Fail("read", NoteLost(line, GetLastError()));
      return -1;
    }
    return static_cast<int>(got);
  }
  // A wait is a read that returns at the first byte or at its limit (a
  // WaitCommEvent left pending holds back later writes under Wine). Neither
  // the stop nor Ctrl-C, which comes on a thread of its own, has a handle to
  // wait on beside it, so one wait is kept to 100 ms: the caller looks at
  // both and waits again.
  const bool waits = !(stop && stop->Requested()) && line->lost.empty();
  const DWORD ms =
      waits ? static_cast<DWORD>(std::clamp<int64_t>((wait_us + 999) / 1000, 1, 100)) : 0;
  if (!ReadLimit(line, ms)) return -1;
  // One byte: asking for more made each wait run out its limit under Wine
  // (a 3052F write took 13 s instead of 1.4 s). What follows it is taken by
  // the caller's next read, which does not wait.
  DWORD got = 0;
  if (!ReadFile(line->h, data, 1, &got, nullptr)) {
    Fail("read", NoteLost(line, GetLastError()));
    return -1;
  }
  return static_cast<int>(got);
}

bool WinPort::LineLost(int handle, std::string* reason) {
  auto it = lines_.find(handle);
  if (it == lines_.end()) return false;
  Line* line = it->second.get();
  if (line->lost.empty()) {
    DWORD errors = 0;
    COMSTAT st{};
    if (!ClearCommError(line->h, &errors, &st)) NoteLost(line, GetLastError());
  }
  if (line->lost.empty()) return false;
  if (reason) *reason = line->lost;
  return true;
}

}  // namespace kakikomi
