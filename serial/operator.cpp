/*
 * Maps questions, notices and the system's error words to what a front end shows, and ends the
 * program by exception.
 */
#include "serial/operator.h"

#include <cerrno>
#include <cstring>

namespace kakikomi {

Buttons ButtonsOf(Question q) {
  return q == Question::SendFailed ? Buttons::AbortRetryIgnore : Buttons::YesNo;
}

Icon IconOf(Notice n) {
  return n == Notice::PortOpenFailed || n == Notice::PortCloseFailed ? Icon::Exclamation
                                                                     : Icon::None;
}

OpenFailure OpenFailureOf(std::string_view reason) {
  // The port hands over the system's own words for the failure.
  if (reason == std::strerror(EACCES)) return OpenFailure::Denied;
  if (reason == std::strerror(ENOENT)) return OpenFailure::Missing;
  // EBUSY is matched as a prefix because the port may add the holder after it, as in " (held by
  // ...)".
  if (reason.rfind(std::strerror(EBUSY), 0) == 0 || reason == std::strerror(EWOULDBLOCK)) {
    return OpenFailure::Busy;
  }
  return OpenFailure::Other;
}

void EndProgramNow(Operator& op, EndReason reason, std::string detail) {
  op.EndProgram(reason);
  // Reached when the operator returns instead of exiting; the throw keeps control from going back
  // to the caller.
  throw ProgramEnded(reason, std::move(detail));
}

}  // namespace kakikomi
