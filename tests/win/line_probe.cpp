// A plain Win32 program that checks a COM port reaches a board in boot mode:
// 0x00 bytes at the rate given until one is answered, then 0x55, which must
// be answered by 0xAA (or 0xE6). Built on the Win32 calls alone, not on the
// program's port layer, so it tells whether the line itself works (a Wine
// prefix's COM port linked to a simulated board's pseudo-terminal).
//   win_line_probe COM5 [RATE]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "win_line_probe: %s failed (error %lu)\n", what, GetLastError());
  return 2;
}

// The bytes that arrive within ms.
std::string Collect(HANDLE h, DWORD ms) {
  std::string got;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    char buf[64];
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) break;
    got.append(buf, n);
    if (n == 0 && !got.empty()) break;
  }
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: win_line_probe COMn [RATE]\n");
    return 64;
  }
  const std::string name = std::string("\\\\.\\") + argv[1];
  const DWORD rate = argc > 2 ? static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)) : 9600;
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail("CreateFileA");
  if (!SetupComm(h, 12800, 1200)) return Fail("SetupComm");
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) return Fail("GetCommState");
  dcb.BaudRate = rate;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  if (!SetCommState(h, &dcb)) return Fail("SetCommState");
  // Reads give what came within 50 ms, so the loop below never spins.
  COMMTIMEOUTS ct{};
  ct.ReadIntervalTimeout = 20;
  ct.ReadTotalTimeoutConstant = 50;
  ct.WriteTotalTimeoutConstant = 100;
  ct.WriteTotalTimeoutMultiplier = 1;
  if (!SetCommTimeouts(h, &ct)) return Fail("SetCommTimeouts");

  const unsigned char zero = 0x00;
  std::string answer;
  for (int i = 0; i < 60 && answer.empty(); ++i) {
    DWORD n = 0;
    if (!WriteFile(h, &zero, 1, &n, nullptr)) return Fail("WriteFile");
    answer = Collect(h, 50);
  }
  if (answer.empty()) {
    std::fprintf(stderr, "win_line_probe: no answer to 0x00 at %lu bit/s\n", rate);
    return 1;
  }
  std::printf("0x00 answered with 0x%02X\n", static_cast<unsigned char>(answer[0]));
  const unsigned char sync = 0x55;
  DWORD n = 0;
  if (!WriteFile(h, &sync, 1, &n, nullptr)) return Fail("WriteFile");
  const std::string reply = Collect(h, 1500);
  if (reply.empty()) {
    std::fprintf(stderr, "win_line_probe: no answer to 0x55\n");
    return 1;
  }
  const unsigned char r = static_cast<unsigned char>(reply.back());
  std::printf("0x55 answered with 0x%02X\n", r);
  CloseHandle(h);
  return r == 0xAA || r == 0xE6 ? 0 : 1;
}
