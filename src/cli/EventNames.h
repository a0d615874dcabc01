// The names the JSON events give the run's values (docs/events.md): snake case, fixed once
// published; a name that changes its meaning makes a new schema number.
#pragma once

#include <string_view>

#include "run/Components.h"
#include "run/RunNames.h"  // the run's own names, shared with the run records
#include "run/UpdateRun.h"

namespace orbex {

std::string_view ComponentPhaseName(ComponentPhase phase);

}  // namespace orbex
