#include <windows.h>

#include <gtest/gtest.h>

#include "serial/win_port.h"

namespace kakikomi {
namespace {

TEST(Win32DeviceName, ComNamesGoToTheDeviceNamespace) {
  EXPECT_EQ(Win32DeviceName("COM3"), "\\\\.\\COM3");
  EXPECT_EQ(Win32DeviceName("com12"), "\\\\.\\com12");
  EXPECT_EQ(Win32DeviceName("\\\\.\\COM5"), "\\\\.\\COM5");
  EXPECT_EQ(Win32DeviceName("COM"), "COM");
  EXPECT_EQ(Win32DeviceName("COM1x"), "COM1x");
  EXPECT_EQ(Win32DeviceName("C:\\port.txt"), "C:\\port.txt");
}

}  // namespace
}  // namespace kakikomi
