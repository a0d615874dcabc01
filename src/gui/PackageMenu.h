// The Package menu's items as Qt actions: a view of a PackageChooser, shared by the main window's
// menu bar and the station window's Choose... button. "Open package..." asks for a folder, "Open
// script..." for a script file (its folder is the package); the recent items open theirs. What
// was chosen goes to the window's logic.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "models/PackageChooser.h"

class QMenu;
class QWidget;

namespace orbex {

class PackageMenu : public QObject {
 public:
  struct Handlers {
    std::function<void(const std::string& path)> open;  // a folder or a script file
    std::function<void(size_t index)> open_recent;
    std::function<std::string()> folder;  // where the dialogs start: the package open, if any
  };

  // Fills `menu` with the chooser's items; the dialogs open over `parent`. The window keeps it, and
  // ends it before the chooser goes.
  PackageMenu(PackageChooser& chooser, QMenu* menu, QWidget* parent, Handlers handlers);
  ~PackageMenu() override;
  PackageMenu(const PackageMenu&) = delete;
  PackageMenu& operator=(const PackageMenu&) = delete;

 private:
  // `mnemonic`: the letter underlined where the caption has no & of its own; 0 for none.
  void AddItem(MenuItemModel& model, const QString& name, std::function<void()> click, char mnemonic = 0);
  void OpenFolder();
  void OpenScript();

  PackageChooser& chooser_;
  QMenu* menu_;
  QWidget* parent_;
  Handlers handlers_;
  std::vector<std::pair<ControlModel*, int>> watched_;  // with the listener id
};

}  // namespace orbex
