#include "serial/operator.h"

namespace kakikomi {

void EndProgramNow(Operator& op, EndReason reason, std::string detail) {
  op.EndProgram(reason);
  throw ProgramEnded(reason, std::move(detail));
}

}  // namespace kakikomi
