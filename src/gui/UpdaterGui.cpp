/*
 * Assembles the window program from its start options. The options become a setup for the logic,
 * which gets pointers to the transports and the user-interface service; the views are then built
 * on that logic. Members are created in the order the header declares them, so both services must
 * stay ahead of program_.
 */
#include "gui/UpdaterGui.h"

namespace orbex {

namespace {

UpdaterModelSetup LogicSetup(const UpdaterGuiOptions& options, TransportFactory& transports,
                             UserInterface& ui) {
  UpdaterModelSetup setup;
  setup.transports = &transports;
  setup.ui = &ui;
  setup.base_dir = options.base_dir;
  setup.script_argument = options.script_argument;
  // Only an absent option takes the default path; an empty string is passed on as it is.
  setup.run_log_path = options.run_log_path.value_or(RunLog::DefaultPath());
  setup.recent_packages_path = options.recent_packages_path.value_or(RecentPackages::DefaultPath());
  setup.clock = options.clock;
  return setup;
}

}  // namespace

UpdaterGui::UpdaterGui(const UpdaterGuiOptions& options)
    : program_(LogicSetup(options, transports_, user_interface_)),
      window_(std::make_unique<MainWindow>(program_)),
      about_(std::make_unique<AboutDialog>(program_.About(), window_.get())),
      lan_setup_(std::make_unique<LanSetupDialog>(program_.LanSetupLogic(), window_.get())),
      component_selection_(
          std::make_unique<ComponentSelectionDialog>(program_.Model().ComponentChoice(), window_.get())),
      serial_device_(std::make_unique<SerialDeviceDialog>(program_.Model(), window_.get())) {
  // The logic received this service before any window existed, so its parent and dialogs are
  // filled in last.
  user_interface_.SetParentWidget(window_.get());
  user_interface_.SetDialogs(lan_setup_.get(), component_selection_.get(), about_.get(),
                             serial_device_.get());
}

// The dialogs, children of the window, go before it and leave it on their own.
UpdaterGui::~UpdaterGui() = default;

}  // namespace orbex
