/*
 * Puts a caught end into words for messages and JSON; a number that is neither Ctrl-C nor hang-up,
 * 0 included, reads as SIGTERM.
 */
#include "cli/console.h"

namespace kakikomi::cli {

const char* EndSignalName(int end) {
  switch (end) {
    case kEndInterrupt:
      return "SIGINT";
    case kEndHangUp:
      return "SIGHUP";
    default:
      return "SIGTERM";
  }
}

const char* EndWords(int end) {
  switch (end) {
    case kEndInterrupt:
      return "interrupted (Ctrl-C)";
    case kEndHangUp:
      return "the terminal hung up (SIGHUP)";
    default:
      return "interrupted (SIGTERM)";
  }
}

}  // namespace kakikomi::cli
