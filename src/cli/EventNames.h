// The names the JSON events give the run's values (docs/events.md): snake case, fixed once
// published; a name that changes its meaning makes a new schema number.
#pragma once

#include <string_view>

#include "run/Components.h"
#include "run/UpdateRun.h"

namespace orbex {

std::string_view ComponentPhaseName(ComponentPhase phase);
std::string_view ComponentKindName(ComponentKind kind);
std::string_view ComponentResultName(ComponentResult result);
// "no_answer", "connection_refused", "package_invalid", "file_not_found" ...; "" for kNone.
std::string_view RunErrorCodeName(RunErrorCode code);

}  // namespace orbex
