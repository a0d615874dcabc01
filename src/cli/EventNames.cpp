/*
 * Gives a component event its "phase" word, which ComponentFields writes into the JSON line; a
 * value outside the enum gives an empty text.
 */
#include "cli/EventNames.h"

namespace orbex {

std::string_view ComponentPhaseName(ComponentPhase phase) {
  switch (phase) {
    case ComponentPhase::kStarted:
      return "start";
    case ComponentPhase::kProgress:
      return "progress";
    case ComponentPhase::kEnded:
      return "end";
  }
  return "";
}

}  // namespace orbex
