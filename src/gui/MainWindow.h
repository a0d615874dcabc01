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
class PackageMenu;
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

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  QPushButton* AddButton(ButtonModel& model, const char* name, int x, int width, std::function<void()> click);
  QProgressBar* AddProgressBar(ProgressBarModel& model, const char* name, int y, int height);
  QMenu* AddMenu(MenuItemModel& model, const char* name);
  QAction* AddItem(QMenu* menu, MenuItemModel& model, const char* name, QActionGroup* group,
                   std::function<void()> click);
  void BuildStatusBar();
  void Watch(ControlModel& model, std::function<void()> follow);
  void FollowStatusBox();
  void FollowStatusBar();
  void FollowMenus();

  UpdaterProgram& program_;
  UpdaterModel& model_;
  QPlainTextEdit* status_box_ = nullptr;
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
