// The main window: a view of the run sequencer's control models. It mirrors the models into its
// widgets (the form, and the status bar under it), turns clicks and menu choices into the
// sequencer's handlers, runs RunTimer and recomposes the caption on every paint. No run logic lives
// here.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "models/UpdaterProgram.h"

class QAction;
class QActionGroup;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace orbex {

class ElidedLabel;
class IdentityDialog;
class PackageMenu;
class StatusBoxTools;
class QtTimerHost;
class StationWindow;

class MainWindow : public QMainWindow {
 public:
  // Client area of the window, in pixels.
  static constexpr int kClientWidth = 528;
  static constexpr int kClientHeight = 216;

  explicit MainWindow(UpdaterProgram& program, QWidget* parent = nullptr);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Port > Station...: the station window on this window's package folder, opened once and
  // brought to the front after. The window's own run goes on as it is.
  StationWindow* OpenStation();
  // The device's identity, whole and copyable (opened after a Read Id that found the device).
  IdentityDialog* ShowIdentity();
  IdentityDialog* IdentityPanel() const { return identity_; }
  // The status box's copy, find and save.
  StatusBoxTools* StatusTools() const { return status_tools_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  QPushButton* AddButton(ButtonModel& model, const char* name, int x, int width, std::function<void()> click);
  QProgressBar* AddProgressBar(ProgressBarModel& model, const char* name, int y, int height);
  QMenu* AddMenu(MenuItemModel& model, const char* name);
  // `mnemonic`: the letter the item's caption underlines, where the caption has none of its own.
  QAction* AddItem(QMenu* menu, MenuItemModel& model, const char* name, QActionGroup* group,
                   std::function<void()> click, QChar mnemonic = {});
  void BuildKeys();
  // The Start button takes the focus: Return starts, whatever the mouse did before.
  void FocusStart();
  void BuildStatusBar();
  void Watch(ControlModel& model, std::function<void()> follow);
  void FollowStatusBox();
  void FollowStatusBar();
  void FollowMenus();

  UpdaterProgram& program_;
  UpdaterModel& model_;
  QPlainTextEdit* status_box_ = nullptr;
  StatusBoxTools* status_tools_ = nullptr;
  QPushButton* start_button_ = nullptr;
  IdentityDialog* identity_ = nullptr;
  size_t status_lines_ = 0;
  ElidedLabel* status_line_ = nullptr;
  ElidedLabel* device_line_ = nullptr;
  // Menu items with the models they show; Qt checks a clicked item before the logic decides.
  struct Item {
    MenuItemModel* model;
    QAction* action;
  };
  std::vector<Item> items_;
  std::vector<std::pair<ControlModel*, int>> watched_;  // with the listener id
  std::unique_ptr<QtTimerHost> timer_;
  std::unique_ptr<PackageMenu> package_menu_;
  QPointer<StationWindow> station_;  // deletes itself when closed
  bool centred_ = false;
  bool closed_ = false;
};

}  // namespace orbex
