#include "serial/win_port.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>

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
  // Signalled by the system when an input wait or a read or write ends.
  HANDLE wait_event = nullptr;
  HANDLE io_event = nullptr;
  OVERLAPPED wait_ov{};
  DWORD wait_mask = 0;
  // A WaitCommEvent that has not ended yet: it stays armed from one wait to
  // the next, so a byte that arrives between two waits still ends the second.
  bool wait_pending = false;
  int64_t line_free_us = 0;  // when the last send's bytes ended on the line
  PortState state;           // the frame writes are timed in
  DWORD write_constant_ms = 100;
  DWORD write_per_byte_ms = 1;
  // The input count the caller last saw: a wait ends at once when more is
  // waiting than that.
  DWORD last_count = 0;
  std::string lost;
};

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
  return it->second;
}

int WinPort::Open(const std::string& device, std::string* reason) {
  const std::string name = Win32DeviceName(device);
  // No sharing: while this handle lives, every other opener gets "access
  // denied", and this open gets it while another program holds the port.
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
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
  if (!SetCommMask(h, EV_RXCHAR)) return fail(GetLastError());
  auto* line = new Line;
  line->h = h;
  line->wait_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  line->io_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (line->wait_event == nullptr || line->io_event == nullptr) {
    const DWORD code = GetLastError();
    if (line->wait_event) CloseHandle(line->wait_event);
    if (line->io_event) CloseHandle(line->io_event);
    delete line;
    return fail(code);
  }
  StateFromDcb(dcb, &line->state);
  line->line_free_us = NowMicros();
  const int number = NumberOf(h);
  lines_[number] = line;
  return number;
}

bool WinPort::SetupQueues(int handle, int input_size, int output_size) {
  Line* line = Find(handle);
  if (!line || input_size <= 0 || output_size <= 0) return false;
  if (!SetupComm(line->h, static_cast<DWORD>(input_size), static_cast<DWORD>(output_size))) {
    return Fail("set up queues", NoteLost(line, GetLastError()));
  }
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
  line->write_constant_ms = t.WriteTotalTimeoutConstant;
  line->write_per_byte_ms = t.WriteTotalTimeoutMultiplier;
  if (!SetCommTimeouts(line->h, &ct)) return Fail("set time-outs", NoteLost(line, GetLastError()));
  return true;
}

bool WinPort::Close(int handle) {
  auto it = lines_.find(handle);
  if (it == lines_.end()) return Fail("close", ERROR_INVALID_HANDLE);
  Line* line = it->second;
  lines_.erase(it);
  if (line->wait_pending) {
    // A mask of nothing ends the pending wait; the system must be done with
    // its OVERLAPPED before the record goes.
    SetCommMask(line->h, 0);
    CancelIo(line->h);
    DWORD ignored = 0;
    GetOverlappedResult(line->h, &line->wait_ov, &ignored, TRUE);
  }
  CloseHandle(line->wait_event);
  CloseHandle(line->io_event);
  const bool closed = CloseHandle(line->h) != 0;
  const DWORD code = GetLastError();
  delete line;
  if (!closed) return Fail("close", code);
  return true;
}

bool WinPort::Write(int handle, const uint8_t* data, int count) {
  Line* line = Find(handle);
  if (!line || count < 0) return false;
  const int64_t start = NowMicros();
  if (count > 0) {
    OVERLAPPED ov{};
    ov.hEvent = line->io_event;
    ResetEvent(line->io_event);
    DWORD written = 0;
    BOOL ok = WriteFile(line->h, data, static_cast<DWORD>(count), &written, &ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
      // The system ends the write at its own time-out; this limit, a little
      // later, holds when a driver does not.
      const DWORD limit = line->write_constant_ms +
                          line->write_per_byte_ms * static_cast<DWORD>(count) + 100;
      if (WaitForSingleObject(line->io_event, limit) != WAIT_OBJECT_0) {
        CancelIo(line->h);
        GetOverlappedResult(line->h, &ov, &written, TRUE);
        return Fail("write", ERROR_TIMEOUT);
      }
      ok = GetOverlappedResult(line->h, &ov, &written, FALSE);
    }
    if (!ok) return Fail("write", NoteLost(line, GetLastError()));
    // The system's write time-out ends a write with the bytes it got out.
    if (written < static_cast<DWORD>(count)) return Fail("write", ERROR_TIMEOUT);
  }
  // The driver takes the bytes into its queue and reports them written long
  // before they are on the wire: hold until their line time has passed, so
  // a caller never queues faster than the line runs.
  const int64_t ends = std::max(start, line->line_free_us) + LineTimeMicros(line->state, count);
  SleepUntil(ends);
  line->line_free_us = std::max(ends, NowMicros());
  return true;
}

int WinPort::ClearErrorsAndCount(int handle) {
  Line* line = Find(handle);
  if (!line) return -1;
  DWORD errors = 0;
  COMSTAT st{};
  if (!ClearCommError(line->h, &errors, &st)) {
    Fail("count", NoteLost(line, GetLastError()));
    return -1;
  }
  line->last_count = st.cbInQue;
  return static_cast<int>(st.cbInQue);
}

int WinPort::Read(int handle, uint8_t* data, int max) {
  Line* line = Find(handle);
  if (!line || max < 0) return -1;
  DWORD errors = 0;
  COMSTAT st{};
  if (!ClearCommError(line->h, &errors, &st)) {
    Fail("read", NoteLost(line, GetLastError()));
    return -1;
  }
  const DWORD want = std::min<DWORD>(static_cast<DWORD>(max), st.cbInQue);
  if (want == 0) return 0;
  OVERLAPPED ov{};
  ov.hEvent = line->io_event;
  ResetEvent(line->io_event);
  DWORD got = 0;
  BOOL ok = ReadFile(line->h, data, want, &got, &ov);
  // The bytes asked for are waiting: a pending read ends at once.
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(line->h, &ov, &got, TRUE);
  if (!ok) {
    Fail("read", NoteLost(line, GetLastError()));
    return -1;
  }
  line->last_count = st.cbInQue - got;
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
  if (!line->wait_pending) {
    line->wait_ov = OVERLAPPED{};
    line->wait_ov.hEvent = line->wait_event;
    ResetEvent(line->wait_event);
    if (WaitCommEvent(line->h, &line->wait_mask, &line->wait_ov)) return;  // an arrival already
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) {
      // A device that refuses the wait is gone or broken; the caller's
      // limit still holds.
      NoteLost(line, code);
      SleepUntil(until);
      return;
    }
    line->wait_pending = true;
  }
  // Bytes that came after the caller's count but before the wait was armed
  // raised no event.
  DWORD errors = 0;
  COMSTAT st{};
  if (ClearCommError(line->h, &errors, &st) && st.cbInQue > line->last_count) return;
  const DWORD ms = static_cast<DWORD>((max_us + 999) / 1000);
  if (WaitForSingleObject(line->wait_event, ms) != WAIT_OBJECT_0) return;
  line->wait_pending = false;
  DWORD ignored = 0;
  if (!GetOverlappedResult(line->h, &line->wait_ov, &ignored, FALSE)) {
    NoteLost(line, GetLastError());
    SleepUntil(until);
  } else if (line->wait_mask == 0) {
    // Ended without an event: the mask was changed under the wait, or the
    // device went away. Either way nothing arrived.
    DWORD e = 0;
    COMSTAT s{};
    if (!ClearCommError(line->h, &e, &s)) NoteLost(line, GetLastError());
    SleepUntil(until);
  }
}

bool WinPort::LineLost(int handle, std::string* reason) {
  auto it = lines_.find(handle);
  if (it == lines_.end()) return false;
  Line* line = it->second;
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
