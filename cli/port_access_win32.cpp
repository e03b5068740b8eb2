#include "cli/port_access.h"

namespace kakikomi::cli {

// Windows has no owner, group and mode bits on a COM port; the advice says
// only that the system refused it.
DeviceAccess AccessOf(const std::string&) { return {}; }

}  // namespace kakikomi::cli
