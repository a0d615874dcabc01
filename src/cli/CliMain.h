// The body of orbex-updater-cli: options, then the update run, the package check or the port list.
#pragma once

namespace orbex {

int CliMain(int argc, char* argv[]);

}  // namespace orbex
