// The window program assembled: the transports, the user-interface service, the program's logic
// (main window logic, about box, LAN setup dialog, parameters) and the views bound to it. The
// program body and the tests build exactly this.
#pragma once

#include <memory>

class QLabel;
class QTimer;

#include "gui/AboutDialog.h"
#include "gui/ComponentSelectionDialog.h"
#include "gui/GuiUserInterface.h"
#include "gui/LanSetupDialog.h"
#include "gui/MainWindow.h"
#include "gui/SerialDeviceDialog.h"
#include "gui/UpdaterGuiOptions.h"
#include "models/UpdaterProgram.h"
#include "platform/HistoryConfig.h"
#include "platform/QtTransportFactory.h"

namespace orbex {

class UpdaterGui {
 public:
  explicit UpdaterGui(const UpdaterGuiOptions& options);
  ~UpdaterGui();
  UpdaterGui(const UpdaterGui&) = delete;
  UpdaterGui& operator=(const UpdaterGui&) = delete;

  UpdaterProgram& Program() { return program_; }
  MainWindow& Window() { return *window_; }
  LanSetupDialog& LanSetup() { return *lan_setup_; }
  ComponentSelectionDialog& ComponentSelection() { return *component_selection_; }
  AboutDialog& About() { return *about_; }
  SerialDeviceDialog& SerialDevice() { return *serial_device_; }

 private:
  // Shows the history's warnings, and how many records wait for the server, in the status bar.
  void FollowHistory();

  // Declared in the order of creation; views go before the logic they show.
  OpenedHistory history_;
  QtTransportFactory transports_;
  GuiUserInterface user_interface_;
  UpdaterProgram program_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<AboutDialog> about_;
  std::unique_ptr<LanSetupDialog> lan_setup_;
  std::unique_ptr<ComponentSelectionDialog> component_selection_;
  std::unique_ptr<SerialDeviceDialog> serial_device_;
  QLabel* history_waiting_ = nullptr;
  QTimer* history_timer_ = nullptr;
};

}  // namespace orbex
