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
#include "platform/QtTransportFactory.h"
#include "platform/widgets/QtMessageBoxes.h"
#include "run/UpdaterProgram.h"

namespace orbex {

// The message boxes, and the dialogs shown modally over the main window.
class GuiUserInterface : public QtMessageBoxes {
 public:
  void SetDialogs(QDialog* lanSetup, QDialog* componentSelection, QDialog* about);
  void ShowDialog(DialogKind kind) override;

 private:
  QPointer<QDialog> FLanSetup;
  QPointer<QDialog> FComponentSelection;
  QPointer<QDialog> FAbout;
};

struct UpdaterGuiOptions {
  std::string BaseDir;                        // empty: the executable's folder
  std::optional<std::string> ScriptArgument;  // the main script named on the command line
};

class UpdaterGui {
 public:
  explicit UpdaterGui(const UpdaterGuiOptions& options);
  ~UpdaterGui();
  UpdaterGui(const UpdaterGui&) = delete;
  UpdaterGui& operator=(const UpdaterGui&) = delete;

  UpdaterProgram& Program() { return FProgram; }
  MainWindow& Window() { return *FWindow; }
  LanSetupDialog& LanSetup() { return *FLanSetup; }
  ComponentSelectionDialog& ComponentSelection() { return *FComponentSelection; }
  AboutDialog& About() { return *FAbout; }

 private:
  // Declared in the order of creation; views go before the logic they show.
  QtTransportFactory FTransports;
  GuiUserInterface FUserInterface;
  UpdaterProgram FProgram;
  std::unique_ptr<MainWindow> FWindow;
  std::unique_ptr<AboutDialog> FAbout;
  std::unique_ptr<LanSetupDialog> FLanSetup;
  std::unique_ptr<ComponentSelectionDialog> FComponentSelection;
};

}  // namespace orbex
