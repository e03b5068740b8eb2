// The port services of the system the program runs on, for the front ends
// to construct: the termios port on Linux, the Win32 communications port on
// Windows.
#pragma once

#ifdef _WIN32
#include "serial/win_port.h"
namespace kakikomi {
using SystemPort = WinPort;
}
#else
#include "serial/posix_port.h"
namespace kakikomi {
using SystemPort = PosixPort;
}
#endif
