// orbex-updater-cli: one update run (or Read Id, or a package check) without a window.
#include "cli/CliMain.h"

int main(int argc, char* argv[]) { return orbex::CliMain(argc, argv); }
