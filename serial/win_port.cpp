#include "serial/win_port.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>

#include "serial/operator.h"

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
    case ERROR_ACCESS_DENIED:         // USB serial drivers, once unplugged
    case ERROR_BAD_COMMAND:           // usbser.sys, once unplugged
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
      (device[2] | 0x20) == 'm' &&
      std::all_of(device.begin() + 3, device.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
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
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0,
                                         nullptr, nullptr);
    out.resize(static_cast<std::size_t>(std::max(size, 0)));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), size, nullptr,
                        nullptr);
  }
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' ||
                          out.back() == '.')) {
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

void StateFromDcb(const DCB& dcb, PortState* s) {
  s->BaudRate = dcb.BaudRate;
  s->ByteSize = dcb.ByteSize;
  s->Parity = dcb.Parity;
  s->StopBits = dcb.StopBits;
  s->XonChar = static_cast<uint8_t>(dcb.XonChar);
  s->XoffChar = static_cast<uint8_t>(dcb.XoffChar);
  s->XonLim = dcb.XonLim;
  s->XoffLim = dcb.XoffLim;
  s->Flags = (dcb.fOutX ? PortState::kOutX : 0) | (dcb.fInX ? PortState::kInX : 0);
  s->opaque.assign(reinterpret_cast<const char*>(&dcb), sizeof dcb);
}

void DcbFromState(const PortState& s, DCB* dcb) {
  dcb->DCBlength = sizeof *dcb;
  dcb->BaudRate = s.BaudRate;
  dcb->ByteSize = s.ByteSize;
  dcb->Parity = s.Parity;
  dcb->StopBits = s.StopBits;
  dcb->XonChar = static_cast<char>(s.XonChar);
  dcb->XoffChar = static_cast<char>(s.XoffChar);
  dcb->XonLim = s.XonLim;
  dcb->XoffLim = s.XoffLim;
  dcb->fOutX = (s.Flags & PortState::kOutX) != 0;
  dcb->fInX = (s.Flags & PortState::kInX) != 0;
}

struct WinPort::Line {
  HANDLE h = INVALID_HANDLE_VALUE;
  int64_t line_free_us = 0;  // when the last send's bytes ended on the line
  PortState state;           // the frame writes are timed in
  COMMTIMEOUTS timeouts{};   // as the link set them
  // The bytes taken from the system's queue and not yet read by the caller:
  // a wait takes the byte that ends it, and each count takes all that is
  // waiting so that the next wait waits for more.
  std::deque<uint8_t> input;
  std::size_t input_size = 12800;
  // The count the caller last saw: a wait ends at once when more is there.
  std::size_t seen = 0;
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

int WinPort::Open(const std::string& device, std::string* reason) {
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
    return -1;
  };
  if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
  // A file or a pipe opens too; only a communications device has a state.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &dcb)) return fail(ERROR_BAD_COMMAND);
  auto line = std::make_unique<Line>();
  line->h = h;
  StateFromDcb(dcb, &line->state);
  GetCommTimeouts(h, &line->timeouts);
  line->line_free_us = NowMicros();
  const int number = NumberOf(h);
  lines_[number] = std::move(line);
  return number;
}

bool WinPort::SetupQueues(int handle, int input_size, int output_size) {
  Line* line = Find(handle);
  if (!line || input_size <= 0 || output_size <= 0) return false;
  if (!SetupComm(line->h, static_cast<DWORD>(input_size), static_cast<DWORD>(output_size))) {
    return Fail("set up queues", NoteLost(line, GetLastError()));
  }
  line->input_size = static_cast<std::size_t>(input_size);
  return true;
}

bool WinPort::GetState(int handle, PortState* state) {
  Line* line = Find(handle);
  if (!line || !state) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(line->h, &dcb)) return Fail("get state", NoteLost(line, GetLastError()));
  StateFromDcb(dcb, state);
  return true;
}

bool WinPort::SetState(int handle, const PortState& state) {
  Line* line = Find(handle);
  if (!line) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (state.opaque.size() == sizeof dcb) {
    std::memcpy(&dcb, state.opaque.data(), sizeof dcb);
  } else if (!GetCommState(line->h, &dcb)) {
    return Fail("get state", NoteLost(line, GetLastError()));
  }
  DcbFromState(state, &dcb);
  if (!SetCommState(line->h, &dcb)) return Fail("set state", NoteLost(line, GetLastError()));
  // Time writes in the frame the port now has (the driver may round the rate).
  DCB now{};
  now.DCBlength = sizeof now;
  if (GetCommState(line->h, &now)) {
    StateFromDcb(now, &line->state);
  } else {
    line->state = state;
  }
  return true;
}

bool WinPort::SetTimeouts(int handle, const PortTimeouts& t) {
  Line* line = Find(handle);
  if (!line) return false;
  COMMTIMEOUTS ct{};
  ct.ReadIntervalTimeout = t.ReadIntervalTimeout;
  ct.ReadTotalTimeoutMultiplier = t.ReadTotalTimeoutMultiplier;
  ct.ReadTotalTimeoutConstant = t.ReadTotalTimeoutConstant;
  ct.WriteTotalTimeoutMultiplier = t.WriteTotalTimeoutMultiplier;
  ct.WriteTotalTimeoutConstant = t.WriteTotalTimeoutConstant;
  if (!SetCommTimeouts(line->h, &ct)) return Fail("set time-outs", NoteLost(line, GetLastError()));
  line->timeouts = ct;
  return true;
}

bool WinPort::Close(int handle) {
  auto it = lines_.find(handle);
  if (it == lines_.end()) return Fail("close", ERROR_INVALID_HANDLE);
  const HANDLE h = it->second->h;
  lines_.erase(it);
  if (!CloseHandle(h)) return Fail("close", GetLastError());
  return true;
}

bool WinPort::Write(int handle, const uint8_t* data, int count) {
  Line* line = Find(handle);
  if (!line || count < 0) return false;
  const int64_t start = NowMicros();
  if (count > 0) {
    // The system gives the write up at the write time-out the link set.
    DWORD written = 0;
    if (!WriteFile(line->h, data, static_cast<DWORD>(count), &written, nullptr)) {
      return Fail("write", NoteLost(line, GetLastError()));
    }
    // A write that ran into its time-out ends with the bytes it got out.
    if (written < static_cast<DWORD>(count)) return Fail("write", ERROR_TIMEOUT);
  }
  // The driver takes the bytes into its queue and reports them written long
  // before they are on the wire: hold until their line time has passed, so
  // a caller never queues faster than the line runs.
  const int64_t ends = std::max(start, line->line_free_us) + LineTimeMicros(line->state, count);
  SleepUntil(ends);
  line->line_free_us = std::max(ends, NowMicros());
  // A long send echoed by the target fills the system's queue meanwhile.
  Drain(line);
  return true;
}

bool WinPort::Drain(Line* line) {
  DWORD errors = 0;
  COMSTAT st{};
  if (!ClearCommError(line->h, &errors, &st)) {
    Fail("count", NoteLost(line, GetLastError()));
    return false;
  }
  const std::size_t room =
      line->input_size > line->input.size() ? line->input_size - line->input.size() : 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(room, st.cbInQue));
  if (want == 0) return true;
  uint8_t buf[12800];
  DWORD got = 0;
  // The bytes asked for are waiting: the read returns at once.
  if (!ReadFile(line->h, buf, std::min<DWORD>(want, sizeof buf), &got, nullptr)) {
    Fail("read", NoteLost(line, GetLastError()));
    return false;
  }
  line->input.insert(line->input.end(), buf, buf + got);
  return true;
}

int WinPort::ClearErrorsAndCount(int handle) {
  Line* line = Find(handle);
  if (!line) return -1;
  if (!Drain(line)) return -1;
  line->seen = line->input.size();
  return static_cast<int>(line->input.size());
}

int WinPort::Read(int handle, uint8_t* data, int max) {
  Line* line = Find(handle);
  if (!line || max < 0) return -1;
  if (!Drain(line)) return -1;
  const std::size_t got = std::min<std::size_t>(static_cast<std::size_t>(max), line->input.size());
  std::copy_n(line->input.begin(), got, data);
  line->input.erase(line->input.begin(), line->input.begin() + static_cast<std::ptrdiff_t>(got));
  line->seen = line->input.size();
  return static_cast<int>(got);
}

void WinPort::WaitInput(int handle, int64_t max_us) {
  if (max_us <= 0) return;
  const int64_t until = NowMicros() + max_us;
  Line* line = Find(handle);
  if (!line || !line->lost.empty()) {
    SleepUntil(until);
    return;
  }
  // What is waiting now goes to our queue, so the read below waits for a
  // byte that has not come yet.
  if (!Drain(line)) {
    SleepUntil(until);
    return;
  }
  if (line->input.size() > line->seen || line->input.size() >= line->input_size) return;
  // A read that returns at the first byte or at the limit: the system's own
  // form for "wait for input". (A WaitCommEvent left pending holds back
  // later writes under Wine.) Ctrl-C is seen between waits, so one wait is
  // kept short.
  const DWORD ms = static_cast<DWORD>(std::clamp<int64_t>((max_us + 999) / 1000, 1, 100));
  COMMTIMEOUTS wait = line->timeouts;
  wait.ReadIntervalTimeout = MAXDWORD;
  wait.ReadTotalTimeoutMultiplier = MAXDWORD;
  wait.ReadTotalTimeoutConstant = ms;
  if (!SetCommTimeouts(line->h, &wait)) {
    NoteLost(line, GetLastError());
    SleepUntil(until);
    return;
  }
  uint8_t b = 0;
  DWORD got = 0;
  const bool read = ReadFile(line->h, &b, 1, &got, nullptr) != 0;
  const DWORD code = read ? 0 : GetLastError();
  SetCommTimeouts(line->h, &line->timeouts);
  if (read && got == 1) {
    line->input.push_back(b);
  } else if (!read) {
    NoteLost(line, code);
    SleepUntil(until);
  }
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
