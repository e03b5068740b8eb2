/*
 * Maps a button set to the answer of its first button; unlisted values give Ok.
 */
#include "app/logic/dialogs.h"

namespace kakikomi::window {

Answer FirstAnswerOf(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok:
      break;
    case Buttons::YesNo:
      return Answer::Yes;
    case Buttons::AbortRetryIgnore:
      return Answer::Abort;
  }
  return Answer::Ok;
}

}  // namespace kakikomi::window
