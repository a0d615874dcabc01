/*
 * Builds the station window over a StationModel it owns and keeps the two in step. Clicks go to
 * the model, and its control models call back through Watch to update the widgets. Row events pass
 * through FollowRow, which keeps the table, the run timers and the open log matched to the rows.
 * The run timers sit in the order of the model's rows, so adding or removing a row must touch
 * both. Closing stops the run and elapsed timers before the model closes, and the destructor cuts
 * the ties to the model while it still exists.
 */
#include "gui/StationWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/ElidedLabel.h"
#include "gui/HistoryWindow.h"
#include "gui/PackageMenu.h"
#include "gui/ProgressDelegate.h"
#include "gui/StationLogDialog.h"
#include "gui/StationSerialDialog.h"
#include "gui/StationTableModel.h"
#include "gui/ViewHelpers.h"
#include "models/StationLinks.h"
#include "platform/QtTimerHost.h"

namespace orbex {

namespace {

constexpr int kElapsedRefreshMs = 1000;

}  // namespace

StationWindow::StationWindow(const StationWindowOptions& options, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("stationWindow"));
  setWindowTitle(QStringLiteral("Talvenor Orbex Updater - Station"));
  setWindowIcon(ProgramIcon());

  StationModelSetup setup;
  setup.transports = &transports_;
  setup.ui = &user_interface_;
  setup.base_dir = options.base_dir;
  setup.argument = options.argument;
  setup.links_path = options.links_path.value_or(DefaultStationLinksPath());
  setup.recent_packages_path = options.recent_packages_path.value_or(RecentPackages::DefaultPath());
  setup.run_log_path = options.run_log_path.value_or(RunLog::DefaultPath());
  // Opened before the model, which gets a plain pointer to it. The pointer is null when no history
  // is kept, and OpenHistory tests for that.
  if (options.keep_history) history_ = OpenRunHistory();
  setup.history = history_.history.get();
  model_ = std::make_unique<StationModel>(setup);

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  setCentralWidget(client);
  auto* layout = new QVBoxLayout(client);
  // The order here is the order on screen, top to bottom. BuildTable also has to come before the
  // row events and the stop_all follower are set up, since both use table_model_.
  BuildTop(client, layout);
  BuildWatch(client, layout);
  BuildTable(client, layout);
  BuildButtons(client, layout);

  status_line_ = new ElidedLabel("statusLine", 4000, statusBar());
  statusBar()->addWidget(status_line_, 1);
  Watch(model_->status, [this] {
    status_line_->SetFullText(ToQt(model_->status.Text()));
    status_line_->setStyleSheet(ToneStyle(model_->status.TextTone()));
  });

  lan_dialog_ = std::make_unique<LanSetupDialog>(model_->lan_setup, this);
  lan_dialog_->setWindowTitle(QStringLiteral("Add LAN device"));
  component_dialog_ = std::make_unique<ComponentSelectionDialog>(model_->component_selection, this);
  serial_dialog_ = std::make_unique<StationSerialDialog>(*model_, this);
  user_interface_.SetParentWidget(this);
  user_interface_.SetDialogs(lan_dialog_.get(), component_dialog_.get(), nullptr, serial_dialog_.get());

  // Rows the model already holds were made before on_row was set, so no event will give them a
  // timer.
  for (size_t i = 0; i < model_->RowCount(); ++i) AddRunTimer(i);
  model_->on_row = [this](StationModel::RowEvent event, size_t index) { FollowRow(event, index); };

  elapsed_timer_.setInterval(kElapsedRefreshMs);
  connect(&elapsed_timer_, &QTimer::timeout, this, [this] { table_model_->ElapsedMoved(); });
  // Stop all is enabled exactly while runs go.
  Watch(model_->stop_all, [this] {
    if (model_->stop_all.Enabled()) {
      // start() on a running timer begins its interval anew, so repeated notices less than a
      // second apart would keep it from firing.
      if (!elapsed_timer_.isActive()) elapsed_timer_.start();
    } else {
      elapsed_timer_.stop();
      // One last refresh, so that the column does not stay at the times of the last tick.
      table_model_->ElapsedMoved();
    }
  });
  resize(1150, 440);
}

// Undoes the links to the model while it is still whole: the members are destroyed before Qt
// deletes the child widgets, so those children outlive the model.
StationWindow::~StationWindow() {
  package_menu_.reset();
  for (const auto& [model, listener] : watched_) model->RemoveListener(listener);
  model_->on_row = nullptr;
  watch_timer_.reset();
  run_timers_.clear();
  // table_model_ is such a child and reads the model; once detached, the view has nothing to ask
  // during teardown.
  table_->setModel(nullptr);
}

QDialog* StationWindow::LogDialog() const { return log_dialog_; }

// Brings a widget up to date at once, then whenever the control model notifies. The first call
// must come before the move, which hands follow over. The listener id is kept because the
// destructor needs it to unsubscribe.
void StationWindow::Watch(ControlModel& model, std::function<void()> follow) {
  follow();
  watched_.emplace_back(&model, model.AddListener(std::move(follow)));
}

QPushButton* StationWindow::AddButton(ButtonModel& model, const char* name, QWidget* parent,
                                      std::function<void()> click) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, [click = std::move(click)] { click(); });
  Watch(model, [button, &model] { FollowButton(button, model); });
  return button;
}

void StationWindow::BuildTop(QWidget* parent, QVBoxLayout* layout) {
  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(new QLabel(QStringLiteral("Package folder:"), parent));
  auto* folder = new QLineEdit(parent);
  folder->setObjectName(QStringLiteral("packageFolder"));
  folder->setReadOnly(true);
  folder_row->addWidget(folder, 1);
  Watch(model_->package_folder, [this, folder] { folder->setText(ToQt(model_->package_folder.Text())); });
  QPushButton* choose = AddButton(model_->choose_folder, "chooseFolderButton", parent, [] {});
  auto* choices = new QMenu(choose);
  choices->setObjectName(QStringLiteral("packageMenu"));
  choose->setMenu(choices);
  package_menu_ = std::make_unique<PackageMenu>(
      model_->packages, choices, this,
      PackageMenu::Handlers{[this](const std::string& path) { model_->OnOpenPackage(path); },
                            [this](size_t index) { model_->OnRecentPackageClicked(index); },
                            [this] { return model_->package_folder.Text(); }});
  folder_row->addWidget(choose);
  auto* seal = new QLabel(parent);
  seal->setObjectName(QStringLiteral("packageSeal"));
  folder_row->addWidget(seal);
  Watch(model_->package_seal, [this, seal] { seal->setText(ToQt(model_->package_seal.Text())); });

  folder_row->addSpacing(16);
  folder_row->addWidget(new QLabel(QStringLiteral("Mode:"), parent));
  auto_mode_ = new QRadioButton(QStringLiteral("Auto"), parent);
  manual_mode_ = new QRadioButton(QStringLiteral("Manual"), parent);
  auto_mode_->setObjectName(QStringLiteral("autoMode"));
  manual_mode_->setObjectName(QStringLiteral("manualMode"));
  // clicked is not sent by setChecked, so the follower below can set the buttons without sending
  // the mode back to the model.
  connect(auto_mode_, &QRadioButton::clicked, this, [this] { model_->SetManual(false); });
  connect(manual_mode_, &QRadioButton::clicked, this, [this] { model_->SetManual(true); });
  Watch(model_->manual_mode, [this] {
    const CheckBoxModel& manual = model_->manual_mode;
    manual_mode_->setChecked(manual.Checked());
    auto_mode_->setChecked(!manual.Checked());
    manual_mode_->setEnabled(manual.Enabled());
    auto_mode_->setEnabled(manual.Enabled());
  });
  folder_row->addWidget(auto_mode_);
  folder_row->addWidget(manual_mode_);
  folder_row->addWidget(
      AddButton(model_->components, "componentsButton", parent, [this] { model_->OnComponentsClicked(); }));
  layout->addLayout(folder_row);
}

void StationWindow::BuildTable(QWidget* parent, QVBoxLayout* layout) {
  table_model_ = new StationTableModel(*model_, this);
  table_ = new QTableView(parent);
  table_->setObjectName(QStringLiteral("stationTable"));
  table_->setModel(table_model_);
  table_->setItemDelegateForColumn(kProgressColumn, new ProgressDelegate(table_));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  for (int column = 0; column < kColumnCount; ++column)
    table_->setColumnWidth(column, StationTableModel::ColumnWidth(column));
  // setModel gives the view a new selection model, so this can be connected only after it.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { SyncSelection(); });
  connect(table_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { ShowLog(static_cast<size_t>(index.row())); });
  layout->addWidget(table_, 1);
}

void StationWindow::BuildButtons(QWidget* parent, QVBoxLayout* layout) {
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(
      AddButton(model_->add_serial, "addSerialButton", parent, [this] { model_->OnAddSerialClicked(); }));
  buttons->addWidget(
      AddButton(model_->add_lan, "addLanButton", parent, [this] { model_->OnAddLanClicked(); }));
  buttons->addWidget(
      AddButton(model_->remove, "removeButton", parent, [this] { model_->OnRemoveClicked(); }));
  buttons->addStretch();
  buttons->addWidget(
      AddButton(model_->start_all, "startAllButton", parent, [this] { model_->OnStartAllClicked(); }));
  buttons->addWidget(
      AddButton(model_->stop_all, "stopAllButton", parent, [this] { model_->OnStopAllClicked(); }));
  buttons->addWidget(AddButton(model_->retry_failed, "retryFailedButton", parent,
                               [this] { model_->OnRetryFailedClicked(); }));
  buttons->addWidget(AddButton(model_->history, "historyButton", parent, [this] { OpenHistory(); }));
  layout->addLayout(buttons);
}

// The window is made once and reused; each call opens it with the device ID of the row selected at
// that moment.
HistoryWindow* StationWindow::OpenHistory() {
  if (!history_.history) return nullptr;
  if (!history_window_) history_window_ = new HistoryWindow(*history_.history, this);
  history_window_->Open(QString::fromStdString(model_->SelectedDeviceId()));
  return history_window_;
}

// The order matters: on removal the timer goes before the table hears of it, and a new row gets
// its timer only at kInserted, when the model has its run.
void StationWindow::FollowRow(StationModel::RowEvent event, size_t index) {
  using RowEvent = StationModel::RowEvent;
  if (event == RowEvent::kRemoving) {
    // The run's timer goes before the run does.
    run_timers_.erase(run_timers_.begin() + static_cast<std::ptrdiff_t>(index));
    if (log_dialog_ && log_dialog_->isVisible() && log_row_ == index) log_dialog_->hide();
    // With the log of row 3 shown, removing row 1 makes it row 2. If the shown row itself goes,
    // the dialog is hidden and the number is left for ShowLog to set again.
    if (log_row_ > index) --log_row_;
  }
  table_model_->Follow(event, index);
  if (event == RowEvent::kInserted) AddRunTimer(index);
  // A removal above the selected row changes its number but not the selection, so the selection
  // signal cannot be relied on to tell the model.
  if (event == RowEvent::kRemoved) SyncSelection();
  if (event == RowEvent::kChanged && log_dialog_ && log_dialog_->isVisible() && log_row_ == index)
    log_dialog_->Show(model_->Row(index));
}

void StationWindow::AddRunTimer(size_t index) {
  // By the run, not by the index: rows above may go while it runs.
  UpdateRun* run = &model_->Run(index);
  // Inserted at the row's own place: a row added at 1 pushes the timers of rows 1 and 2 to 2 and
  // 3. The callback's pointer stays usable because FollowRow drops the timer at kRemoving.
  run_timers_.insert(run_timers_.begin() + static_cast<std::ptrdiff_t>(index),
                     std::make_unique<QtTimerHost>(run->Timer(), [run] { run->Tick(); }));
}

void StationWindow::SyncSelection() {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  model_->Select(rows.isEmpty() ? std::nullopt
                                : std::optional<size_t>(static_cast<size_t>(rows.first().row())));
}

void StationWindow::ShowLog(size_t row) {
  if (row >= model_->RowCount()) return;
  if (!log_dialog_) log_dialog_ = new StationLogDialog(this);
  log_row_ = row;
  // Two rows may have logged the same number of lines, say 12 each; without this Show would take
  // the second for the first and keep the old text.
  log_dialog_->Forget();
  log_dialog_->Show(model_->Row(row));
  log_dialog_->show();
  log_dialog_->raise();
}

void StationWindow::closeEvent(QCloseEvent* event) {
  // Once closed_ is set, later close events are accepted without asking the model again or closing
  // it twice.
  if (!closed_ && !model_->MayClose()) {
    event->ignore();
    return;
  }
  if (!closed_) {
    closed_ = true;
    // No tick may reach a run once its link is closed.
    run_timers_.clear();
    elapsed_timer_.stop();
    model_->Close();
  }
  event->accept();
}

}  // namespace orbex
