#include "serial/operator.h"

namespace kakikomi {

Buttons ButtonsOf(Question q) {
  return q == Question::SendFailed ? Buttons::AbortRetryIgnore : Buttons::YesNo;
}

Icon IconOf(Notice n) {
  return n == Notice::PortOpenFailed || n == Notice::PortCloseFailed ? Icon::Exclamation
                                                                     : Icon::None;
}

void EndProgramNow(Operator& op, EndReason reason, std::string detail) {
  op.EndProgram(reason);
  throw ProgramEnded(reason, std::move(detail));
}

}  // namespace kakikomi
