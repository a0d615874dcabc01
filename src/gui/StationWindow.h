// The station window: many devices updated at once, a row per device link. A view of StationModel:
// the package folder and the mode at the top, the table of rows (a progress bar painted in each
// row's cell), the buttons under it and the status line. It hosts each run's timer and refreshes
// the elapsed times once a second while runs go. The window owns its own logic, transports and
// dialogs, so that the program can open it alone (--station) or beside the main window.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/StationWindowOptions.h"
#include "gui/UpdaterGui.h"
#include "models/StationModel.h"
#include "platform/HistoryConfig.h"

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QVBoxLayout;

namespace orbex {

class ElidedLabel;
class HistoryWindow;
class PackageMenu;
class QtTimerHost;
class StationTableModel;
class StationSerialDialog;
class StationLogDialog;

class StationWindow : public QMainWindow {
 public:
  explicit StationWindow(const StationWindowOptions& options, QWidget* parent = nullptr);
  ~StationWindow() override;
  StationWindow(const StationWindow&) = delete;
  StationWindow& operator=(const StationWindow&) = delete;

  StationModel& Model() { return *model_; }
  QTableView* Table() const { return table_; }
  // The dialog that shows a row's log (opened by a double-click on the row), for tests.
  QDialog* LogDialog() const;
  // History...: the run history's window, the selected row's device ID in its filter; nullptr when
  // no history is kept.
  HistoryWindow* OpenHistory();

  // The table's columns.
  enum Column {
    kLinkColumn,
    kDeviceColumn,
    kStepColumn,
    kComponentColumn,
    kProgressColumn,
    kElapsedColumn,
    kEndedColumn,
    kResultColumn,
    kUnitsColumn,
    kColumnCount
  };

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildTop(QWidget* parent, QVBoxLayout* layout);
  void BuildTable(QWidget* parent, QVBoxLayout* layout);
  void BuildButtons(QWidget* parent, QVBoxLayout* layout);
  // Watch mode: its switch, Reload package and the totals, above the table (StationWindowWatch.cpp).
  void BuildWatch(QWidget* parent, QVBoxLayout* layout);
  QPushButton* AddButton(ButtonModel& model, const char* name, QWidget* parent, std::function<void()> click);
  void Watch(ControlModel& model, std::function<void()> follow);
  void FollowRow(StationModel::RowEvent event, size_t index);
  void AddRunTimer(size_t index);
  void ShowLog(size_t row);
  // The model hears which row the table has selected, also after rows moved.
  void SyncSelection();

  OpenedHistory history_;  // before the runs that write to it
  QtTransportFactory transports_;
  GuiUserInterface user_interface_;
  std::unique_ptr<StationModel> model_;
  HistoryWindow* history_window_ = nullptr;    // made when first opened, a child of the window
  std::unique_ptr<PackageMenu> package_menu_;  // Choose...: the main window's Package menu
  StationTableModel* table_model_ = nullptr;
  QTableView* table_ = nullptr;
  QRadioButton* auto_mode_ = nullptr;
  QRadioButton* manual_mode_ = nullptr;
  ElidedLabel* status_line_ = nullptr;
  // Each row's run timer, in the rows' order.
  std::vector<std::unique_ptr<QtTimerHost>> run_timers_;
  std::unique_ptr<QtTimerHost> watch_timer_;
  // The elapsed times move on once a second, for every row at once.
  QTimer elapsed_timer_;
  std::unique_ptr<LanSetupDialog> lan_dialog_;
  std::unique_ptr<ComponentSelectionDialog> component_dialog_;
  std::unique_ptr<StationSerialDialog> serial_dialog_;
  StationLogDialog* log_dialog_ = nullptr;  // made at the first double-click, a child of the window
  size_t log_row_ = 0;                      // the row it shows
  std::vector<std::pair<ControlModel*, int>> watched_;  // with the listener id
  bool closed_ = false;
};

}  // namespace orbex
