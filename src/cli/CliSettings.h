// What the command line runs, worked out once from its options and the connection the window
// saved: the settings every link's run starts with, the links, and what the log's header says.
#pragma once

#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "models/ParameterFile.h"
#include "run/UpdateRun.h"

namespace orbex {

// The package the command line names (ChoosePackage, with the user's recent packages): its folder
// becomes options.base_dir, and a folder given in the script's place is no script. False when no
// package is found: options.base_dir stays empty.
bool ChooseCliPackage(CliOptions& options);

// The package, script, Read Id, Manual parts, timeout and seal policy (this machine's, made strict
// by --require-seal), and the saved COM map in settings.link.com_devices.
RunSettings MakeRunSettings(const CliOptions& options, const SavedConnection& saved);

// The links given, what they leave out taken from the saved connection; without any, the saved one.
std::vector<CliLinkChoice> LinksToRun(const CliOptions& options, const SavedConnection& saved);

// The window's mode the options choose: Auto, or Manual and the parts it leaves out.
void SetMode(const CliOptions& options, RunHeader& header);

// The header of a run over `link`; the seal's state is the one of settings.package, when read.
RunHeader MakeRunHeader(const CliOptions& options, const RunSettings& settings, const LinkSettings& link);

}  // namespace orbex
