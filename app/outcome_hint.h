// What the window adds under a failed write's message: what to check, by the
// outcome's meaning and the step it ended at, in the window's language.
#pragma once

#include <QString>

#include "flashwrite/write_operator.h"
#include "serial/line_watch.h"

namespace kakikomi::app {

// Empty after a write that worked. watch, when given, tells the byte a
// wrong answer began with.
QString OutcomeHintText(const WriteResult& r, const LineWatch* watch = nullptr);

}  // namespace kakikomi::app
