// The names the run's values (error codes, ends, components) go by outside the program, in the
// JSON events and the run records: snake case, fixed once published.
#pragma once

#include <string_view>

#include "run/Components.h"
#include "run/UpdateRun.h"

namespace orbex {

std::string_view ComponentKindName(ComponentKind kind);
std::string_view ComponentResultName(ComponentResult result);
// "no_answer", "connection_refused", "package_invalid", "file_not_found" ...; "" for kNone.
std::string_view RunErrorCodeName(RunErrorCode code);
// "completed", "error", "stopped"
std::string_view RunEndName(RunEnd end);

}  // namespace orbex
