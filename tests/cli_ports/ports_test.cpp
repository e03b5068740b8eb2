// kakikomi-cli ports against a made-up /dev, /sys and /proc: which devices
// count, what sysfs tells of each, which COMn and which holders.
#include "cli/ports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace kakikomi::cli {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A machine with an FTDI adapter, a Pico's ACM port, three UARTs and some
// ttyS slots without one, and terminal programs holding two of the ports.
class PortsTree : public ::testing::Test {
 protected:
  // Runs anew before each test, so every test lists a fresh tree. A port is told by three places
  // that have to agree: its node under dev, its entry under sys/class/tty and the fd links under
  // proc.
  void SetUp() override {
    // ttyS10 is here for the order of the list: sorted as plain text it would come before ttyS2.
    for (const char* node : {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS10", "tty0"}) {
      Write("dev/" + std::string(node), "");
    }
    // The target is resolved from the folder the link is in, so two steps up from dev/serial/by-id
    // lead to dev/ttyUSB0.
    Link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", "../../ttyUSB0");

    const std::string ftdi = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
    // The ids lie two folders above the one ttyUSB0's device link leads to (1-1/1-1:1.0/ttyUSB0),
    // so they are found only by climbing. Each value ends in a newline, which must not show up in
    // "0403:6001".
    Write(ftdi + "/idVendor", "0403\n");
    Write(ftdi + "/idProduct", "6001\n");
    Write(ftdi + "/manufacturer", "FTDI\n");
    Write(ftdi + "/product", "FT232R USB UART\n");
    Dir("sys/bus/usb-serial/drivers/ftdi_sio");
    Port("ttyUSB0", ftdi + "/1-1:1.0/ttyUSB0", "sys/bus/usb-serial/drivers/ftdi_sio");
    // A converter unplugged after its sysfs entry was read leaves no node.
    Port("ttyUSB1", ftdi + "/1-1:1.0/ttyUSB1", "sys/bus/usb-serial/drivers/ftdi_sio");

    const std::string pico = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    Write(pico + "/idVendor", "2e8a\n");
    Write(pico + "/idProduct", "000a\n");
    // No manufacturer is written for this one: the field must come back empty, and the printed
    // line reads "2e8a:000a Pico" with a single space.
    Write(pico + "/product", "Pico\n");
    Dir("sys/bus/usb/drivers/cdc_acm");
    // Here the device link leads to the interface folder itself, so the ids are one folder up, not
    // two as with ttyUSB0.
    Port("ttyACM0", pico + "/1-2:1.0", "sys/bus/usb/drivers/cdc_acm");

    Dir("sys/bus/pnp/drivers/serial");
    Uart("ttyS0", "4", "sys/devices/pnp0/00:01");
    // Type 0 marks a slot without a UART. ttyS1 has a node, a device and a driver just like ttyS0,
    // so the type alone keeps it off the list.
    Uart("ttyS1", "0", "sys/devices/platform/serial8250");
    Uart("ttyS2", "4", "sys/devices/pnp0/00:02");
    Uart("ttyS10", "4", "sys/devices/pnp0/00:0a");
    // An entry without a device link, unlike those Port makes; tty0 has a node too, yet must not
    // be listed.
    Dir("sys/class/tty/tty0");

    Write("proc/100/comm", "minicom\n");
    // An open file that is no listed port: it must not add a holder anywhere.
    Link("proc/100/fd/0", Path("dev/tty0"));
    Link("proc/100/fd/3", Path("dev/ttyUSB0"));
    // No comm to read: the first argument names it.
    Write("proc/250/cmdline", std::string("picocom\0-b\09600\0", 17));
    // The link's text names the by-id path, not ttyUSB0, so this holder is found only if both
    // names are resolved to the same node.
    Link("proc/250/fd/4", Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"));
    Write("proc/300/comm", "kakikomi-cli\n");
    // Pid 300 is kSelf. It holds ttyUSB0 like pids 100 and 250, but the list must leave it out.
    Link("proc/300/fd/5", Path("dev/ttyUSB0"));
    Write("proc/41/comm", "screen\n");
    Link("proc/41/fd/7", Path("dev/ttyACM0"));
    Link("proc/41/fd/8", Path("dev/gone"));  // a dangling link is passed over
    Write("proc/self/comm", "not a pid\n");
    // Were this folder taken for a process, ttyS0 would have a holder; the tests expect it to have
    // none.
    Link("proc/self/fd/3", Path("dev/ttyS0"));

    roots_ = {Path("dev"), Path("sys"), Path("proc")};
    // Entry i stands for COM(i+1). COM1 reaches its port through the by-id link, COM2 names a port
    // whose node is absent, and COM3 names its node directly.
    com_ = {Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"),
            Path("dev/ttyUSB1"), Path("dev/ttyS0")};
  }

  std::string Path(const std::string& rel) const { return dir_.File(rel); }
  void Dir(const std::string& rel) const { fs::create_directories(Path(rel)); }
  void Write(const std::string& rel, const std::string& text) const {
    fs::create_directories(fs::path(Path(rel)).parent_path());
    // The stream is a temporary, so the file is flushed and closed when this statement ends.
    // Binary mode keeps the zero bytes of a cmdline and the newlines as given.
    std::ofstream(Path(rel), std::ios::binary) << text;
  }
  void Link(const std::string& rel, const std::string& target) const {
    fs::create_directories(fs::path(Path(rel)).parent_path());
    // The target is stored as written and need not exist, which is what lets the tree hold a
    // dangling link.
    fs::create_symlink(target, Path(rel));
  }
  // A port's sysfs entry: class/tty/NAME/device links to the port's folder
  // under devices, whose driver links to its driver.
  void Port(const std::string& name, const std::string& device, const std::string& driver) const {
    // The device folder has to be there first, as the driver link is created inside it.
    Dir(device);
    Dir("sys/class/tty/" + name);
    // The link is relative, as in sysfs: for ttyS0 it reads ../../../devices/pnp0/00:01. Creating
    // a link that already exists throws, so each name can be given to Port only once.
    fs::create_symlink(fs::relative(Path(device), Path("sys/class/tty/" + name)),
                       Path("sys/class/tty/" + name + "/device"));
    fs::create_symlink(fs::relative(Path(driver), Path(device)), Path(device + "/driver"));
  }
  void Uart(const std::string& name, const std::string& type, const std::string& device) const {
    Port(name, device, "sys/bus/pnp/drivers/serial");
    // Port has already made the folder of the tty entry; the type file goes beside its device
    // link.
    Write("sys/class/tty/" + name + "/type", type + "\n");
  }

  TempDir dir_{"ports"};
  SystemRoots roots_;
  std::array<std::string, 3> com_;
  static constexpr pid_t kSelf = 300;
};

TEST_F(PortsTree, ListsThePortsThereWithWhatSysfsAndProcTell) {
  const std::vector<SerialDevice> d = ListSerialDevices(roots_, com_, kSelf);
  std::vector<std::string> names;
  for (const SerialDevice& s : d) names.push_back(fs::path(s.device).filename().string());
  // No ttyUSB1 (its node is gone), no ttyS1 (no UART), no tty0; numbers in
  // their natural order.
  EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0"}));
  // The tests below index into the list, so a wrong size has to end the test here.
  ASSERT_EQ(d.size(), 5u);

  const SerialDevice& ftdi = d[4];
  EXPECT_EQ(ftdi.device, Path("dev/ttyUSB0"));
  EXPECT_EQ(ftdi.by_id, (std::vector<std::string>{Path(
                            "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0")}));
  EXPECT_EQ(ftdi.usb_id, "0403:6001");
  EXPECT_EQ(ftdi.manufacturer, "FTDI");
  EXPECT_EQ(ftdi.product, "FT232R USB UART");
  EXPECT_EQ(ftdi.driver, "ftdi_sio");
  EXPECT_EQ(ftdi.com_names, (std::vector<std::string>{"COM1"}));
  // Held through its own name and through its by-id link; never this process.
  ASSERT_EQ(ftdi.holders.size(), 2u);
  // Holders are expected by rising pid, whatever order the proc folder is read in.
  EXPECT_EQ(ftdi.holders[0].pid, 100);
  EXPECT_EQ(ftdi.holders[0].command, "minicom");
  EXPECT_EQ(ftdi.holders[1].pid, 250);
  // Taken from the cmdline up to its first zero byte, so the arguments -b and 9600 are not part of
  // the name.
  EXPECT_EQ(ftdi.holders[1].command, "picocom");

  const SerialDevice& acm = d[0];
  EXPECT_EQ(acm.usb_id, "2e8a:000a");
  EXPECT_EQ(acm.manufacturer, "");
  EXPECT_EQ(acm.product, "Pico");
  EXPECT_EQ(acm.driver, "cdc_acm");
  EXPECT_TRUE(acm.com_names.empty());
  ASSERT_EQ(acm.holders.size(), 1u);
  EXPECT_EQ(acm.holders[0].pid, 41);

  const SerialDevice& uart = d[1];
  EXPECT_EQ(uart.usb_id, "");
  EXPECT_EQ(uart.driver, "serial");
  EXPECT_EQ(uart.com_names, (std::vector<std::string>{"COM3"}));
  EXPECT_TRUE(uart.holders.empty());
}

TEST_F(PortsTree, PrintsAParagraphADeviceAndTheCOMnThatAreMissing) {
  // The same com_ goes to both calls: the list takes from it the names of ports that are there,
  // the formatter the COMn whose port is not.
  const std::string out = FormatSerialDevices(ListSerialDevices(roots_, com_, kSelf), com_);
  const std::string want = Path("dev/ttyACM0") +
                           "\n"
                           "  usb:      2e8a:000a Pico\n"
                           "  driver:   cdc_acm\n"
                           "  held by:  pid 41 (screen)\n" +
                           Path("dev/ttyS0") +
                           "  COM3\n"
                           "  driver:   serial\n"
                           "  held by:  no process\n" +
                           Path("dev/ttyS2") +
                           "\n"
                           "  driver:   serial\n"
                           "  held by:  no process\n" +
                           Path("dev/ttyS10") +
                           "\n"
                           "  driver:   serial\n"
                           "  held by:  no process\n" +
                           Path("dev/ttyUSB0") + "  COM1\n" + "  by-id:    " +
                           Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0") +
                           "\n"
                           "  usb:      0403:6001 FTDI FT232R USB UART\n"
                           "  driver:   ftdi_sio\n"
                           "  held by:  pid 100 (minicom), pid 250 (picocom)\n"
                           "COM2 stands for " +
                           Path("dev/ttyUSB1") + ", which is not there\n";
  EXPECT_EQ(out, want);
}

TEST_F(PortsTree, NamesThePresentPortsForAMessageAboutAMissingOne) {
  // Same order as the list, with the COM name in brackets only for a port that has one.
  EXPECT_EQ(PresentDevicesLine(ListSerialDevices(roots_, com_, kSelf)),
            "present: " + Path("dev/ttyACM0") + ", " + Path("dev/ttyS0") + " (COM3), " +
                Path("dev/ttyS2") + ", " + Path("dev/ttyS10") + ", " + Path("dev/ttyUSB0") +
                " (COM1)");
  EXPECT_EQ(PresentDevicesLine({}), "no serial device is present");
}

TEST(Ports, AMachineWithoutSerialDevicesListsNone) {
  TempDir empty("ports-empty");
  const std::array<std::string, 3> com = {empty.File("dev/ttyUSB0"), "", ""};
  // None of the three folders exists, so the listing has to take a missing root as empty and not
  // fail on it.
  const std::vector<SerialDevice> d =
      ListSerialDevices({empty.File("dev"), empty.File("sys"), empty.File("proc")}, com);
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(FormatSerialDevices(d, com),
            "COM1 stands for " + empty.File("dev/ttyUSB0") + ", which is not there\n");
}

}  // namespace
}  // namespace kakikomi::cli
