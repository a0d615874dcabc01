// The window program assembled: the transports, the user-interface service, the program's logic
// (main window logic, about box, LAN setup dialog, parameters) and the views bound to it. The
// program body and the tests build exactly this.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "gui/AboutDialog.h"
#include "gui/ComponentSelectionDialog.h"
#include "gui/LanSetupDialog.h"
#include "gui/MainWindow.h"
#include "gui/SerialDeviceDialog.h"
#include "platform/QtTransportFactory.h"
#include "platform/widgets/QtMessageBoxes.h"
#include "models/UpdaterProgram.h"

namespace orbex {

// The message boxes, and the dialogs shown modally over the main window.
class GuiUserInterface : public QtMessageBoxes {
 public:
  void SetDialogs(QDialog* lan_setup, QDialog* component_selection, QDialog* about, QDialog* serial_device);
  void ShowDialog(DialogKind kind) override;
  // The error, then "Script: PATH" on a line of its own; the hints as the box's informative text.
  void ShowRunError(const RunErrorBox& box) override;

 private:
  QPointer<QDialog> lan_setup_;
  QPointer<QDialog> component_selection_;
  QPointer<QDialog> about_;
  QPointer<QDialog> serial_device_;
};

struct UpdaterGuiOptions {
  std::string base_dir;                        // empty: the executable's folder
  std::optional<std::string> script_argument;  // the main script named on the command line
  std::optional<std::string> run_log_path;     // nothing: the user's state folder; empty: no log
};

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
  // Declared in the order of creation; views go before the logic they show.
  QtTransportFactory transports_;
  GuiUserInterface user_interface_;
  UpdaterProgram program_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<AboutDialog> about_;
  std::unique_ptr<LanSetupDialog> lan_setup_;
  std::unique_ptr<ComponentSelectionDialog> component_selection_;
  std::unique_ptr<SerialDeviceDialog> serial_device_;
};

}  // namespace orbex
