/*
 * Settles the clock before a write by question, then by repeated entry until one is in range.
 */
#include "flashwrite/write_operator.h"

#include "flashwrite/values.h"

namespace kakikomi {

int32_t WriteOperator::SettleClock(const ClockQuestion& q) {
  if (Ask(Question::ClockCorrect, q.question) == Answer::Yes) return q.stored;
  int32_t clock = q.stored;
  for (;;) {
    // A rejected entry is offered again: 30 gives 3000, above 2500, and returns as "30".
    std::string value_text = ClockText(clock);
    EnterClock(q.entry_labels, value_text, 100);
    clock = ParseClockEntry(value_text);
    if (clock >= q.min && clock <= q.max) {
      ClockEntered(clock);
      return clock;
    }
    Tell(Notice::ClockRange, q.range_notice);
  }
}

}  // namespace kakikomi
