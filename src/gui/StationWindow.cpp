#include "gui/StationWindow.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/ViewHelpers.h"
#include "platform/QtTimerHost.h"
#include "models/RunLog.h"
#include "models/StationLinks.h"

namespace orbex {

namespace {

constexpr int kElapsedRefreshMs = 1000;

struct ColumnHead {
  const char* title;
  int width;
};
constexpr ColumnHead kColumns[StationWindow::kColumnCount] = {
    {"Link", 190},     {"Device ID", 70}, {"Step", 220},   {"Component", 210},
    {"Progress", 130}, {"Elapsed", 60},   {"Result", 160},
};

QColor ResultColour(StationResult result) {
  switch (result) {
    case StationResult::kCompleted:
      return QColor(0x1b, 0x7a, 0x2e);
    case StationResult::kFailed:
      return QColor(0xc0, 0x23, 0x1c);
    case StationResult::kStopped:
      return QColor(0x80, 0x80, 0x80);
    default:
      return {};
  }
}

// A progress bar painted in the cell: one style call per paint instead of a widget per row.
class ProgressDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The cell's background and selection first, without its text.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    QStyleOptionProgressBar bar;
    bar.initFrom(widget);
    bar.rect = option.rect.adjusted(3, 3, -3, -3);
    bar.minimum = 0;
    bar.maximum = kStationProgressMax;
    bar.progress = index.data(Qt::UserRole).toInt();
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.state |= QStyle::State_Horizontal;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
  }
};

}  // namespace

// The rows of the model as Qt's table sees them. The window forwards the model's row events.
class StationTableModel : public QAbstractTableModel {
 public:
  StationTableModel(StationModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model) {}

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(model_.RowCount());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : StationWindow::kColumnCount;
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < StationWindow::kColumnCount)
      return QString::fromLatin1(kColumns[section].title);
    return QAbstractTableModel::headerData(section, orientation, role);
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || static_cast<size_t>(index.row()) >= model_.RowCount()) return {};
    const size_t row_index = static_cast<size_t>(index.row());
    const StationRow& row = model_.Row(row_index);
    const int column = index.column();
    if (role == Qt::UserRole && column == StationWindow::kProgressColumn) return row.progress.Value();
    if (role == Qt::ForegroundRole && column == StationWindow::kResultColumn) {
      const QColor colour = ResultColour(row.result);
      return colour.isValid() ? QVariant(colour) : QVariant();
    }
    if (role == Qt::TextAlignmentRole && column == StationWindow::kElapsedColumn)
      return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (column) {
      case StationWindow::kLinkColumn:
        return ToQt(row.link_text);
      case StationWindow::kDeviceColumn:
        return ToQt(row.device_id);
      case StationWindow::kStepColumn:
        return ToQt(row.step);
      case StationWindow::kComponentColumn:
        return ToQt(row.component);
      case StationWindow::kProgressColumn:
        return QStringLiteral("%1%").arg(row.progress.Value() * 100 / kStationProgressMax);
      case StationWindow::kElapsedColumn:
        return row.started ? ToQt(DurationText(model_.ElapsedMs(row_index))) : QString();
      case StationWindow::kResultColumn:
        return ToQt(row.result_text);
      default:
        return {};
    }
  }

  void Follow(StationModel::RowEvent event, size_t index) {
    const int row = static_cast<int>(index);
    switch (event) {
      case StationModel::RowEvent::kInserting:
        beginInsertRows(QModelIndex(), row, row);
        break;
      case StationModel::RowEvent::kInserted:
        endInsertRows();
        break;
      case StationModel::RowEvent::kRemoving:
        beginRemoveRows(QModelIndex(), row, row);
        break;
      case StationModel::RowEvent::kRemoved:
        endRemoveRows();
        break;
      case StationModel::RowEvent::kChanged:
        emit dataChanged(this->index(row, 0), this->index(row, StationWindow::kColumnCount - 1));
        break;
    }
  }

  void ElapsedMoved() {
    if (model_.RowCount() == 0) return;
    emit dataChanged(index(0, StationWindow::kElapsedColumn),
                     index(static_cast<int>(model_.RowCount()) - 1, StationWindow::kElapsedColumn));
  }

 private:
  StationModel& model_;
};

// "Add serial port...": the machine's serial devices, or a device path typed in.
class StationSerialDialog : public QDialog {
 public:
  StationSerialDialog(StationModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("stationSerialDialog"));
    setWindowTitle(QStringLiteral("Add serial port"));
    devices_ = new QListWidget(this);
    devices_->setObjectName(QStringLiteral("deviceList"));
    devices_->setMinimumSize(320, 120);
    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("pathEdit"));
    path_->setPlaceholderText(QStringLiteral("/dev/ttyUSB0 or COM1..COM9"));
    QPushButton* ok = nullptr;
    QHBoxLayout* buttons = OkCancelButtons(this, QStringLiteral("Add"), ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Serial devices of this machine:"), this));
    layout->addWidget(devices_);
    layout->addWidget(new QLabel(QStringLiteral("Or a device path:"), this));
    layout->addWidget(path_);
    layout->addLayout(buttons);

    connect(devices_, &QListWidget::itemDoubleClicked, ok, &QPushButton::click);
    connect(ok, &QPushButton::clicked, this, [this] { Add(); });
  }

 protected:
  void showEvent(QShowEvent* event) override {
    path_->clear();
    FillSerialDeviceList(devices_, model_.SerialDeviceList());
    if (devices_->count() == 0) devices_->addItem(QStringLiteral("(none found)"));
    devices_->setEnabled(!model_.SerialDeviceList().empty());
    QDialog::showEvent(event);
  }

 private:
  // A typed path wins; a listed device is added by its COM name when it has one, as the Port menu
  // names it. The dialog stays open when the model refuses, so that the user can correct it.
  void Add() {
    std::string port = FromQt(path_->text().trimmed());
    const int row = devices_->currentRow();
    const auto& devices = model_.SerialDeviceList();
    if (port.empty() && row >= 0 && static_cast<size_t>(row) < devices.size()) {
      const SerialDeviceEntry& device = devices[static_cast<size_t>(row)];
      port = device.com_names.empty() ? device.path : device.com_names.front();
    }
    if (port.empty()) return;
    if (model_.AddSerialLink(port)) accept();
  }

  StationModel& model_;
  QListWidget* devices_ = nullptr;
  QLineEdit* path_ = nullptr;
};

// A row's status texts, warnings and errors; it follows the row while it is shown.
class StationLogDialog : public QDialog {
 public:
  explicit StationLogDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("stationLogDialog"));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("logText"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addLayout(buttons);
    resize(640, 400);
  }

  void Show(const StationRow& row) {
    setWindowTitle(QStringLiteral("Log: %1").arg(ToQt(row.link_text)));
    // Progress changes the row far more often than its log does.
    if (row.logged == shown_) return;
    QStringList lines;
    for (const std::string& line : row.log) lines << ToQt(line);
    text_->setPlainText(lines.join(QLatin1Char('\n')));
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
    shown_ = row.logged;
  }
  // The next Show fills the text afresh (another row, say).
  void Forget() { shown_.reset(); }

 private:
  QPlainTextEdit* text_ = nullptr;
  std::optional<uint64_t> shown_;  // the row's count of logged lines when last filled
};

StationWindow::StationWindow(const StationWindowOptions& options, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("stationWindow"));
  setWindowTitle(QStringLiteral("Talvenor Orbex Updater - Station"));
  setWindowIcon(ProgramIcon());

  StationModelSetup setup;
  setup.transports = &transports_;
  setup.ui = &user_interface_;
  setup.base_dir = options.base_dir;
  setup.links_path = options.links_path.value_or(DefaultStationLinksPath());
  model_ = std::make_unique<StationModel>(setup);

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  setCentralWidget(client);
  auto* layout = new QVBoxLayout(client);
  BuildTop(client, layout);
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

  for (size_t i = 0; i < model_->RowCount(); ++i) AddRunTimer(i);
  model_->on_row = [this](StationModel::RowEvent event, size_t index) { FollowRow(event, index); };

  elapsed_timer_.setInterval(kElapsedRefreshMs);
  connect(&elapsed_timer_, &QTimer::timeout, this, [this] { table_model_->ElapsedMoved(); });
  // Stop all is enabled exactly while runs go.
  Watch(model_->stop_all, [this] {
    if (model_->stop_all.Enabled()) {
      if (!elapsed_timer_.isActive()) elapsed_timer_.start();
    } else {
      elapsed_timer_.stop();
      table_model_->ElapsedMoved();
    }
  });
  resize(1080, 440);
}

StationWindow::~StationWindow() {
  for (const auto& [model, listener] : watched_) model->RemoveListener(listener);
  model_->on_row = nullptr;
  run_timers_.clear();
  table_->setModel(nullptr);
}

QDialog* StationWindow::LogDialog() const { return log_dialog_; }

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
  folder_row->addWidget(
      AddButton(model_->choose_folder, "chooseFolderButton", parent, [this] { ChooseFolder(); }));

  folder_row->addSpacing(16);
  folder_row->addWidget(new QLabel(QStringLiteral("Mode:"), parent));
  auto_mode_ = new QRadioButton(QStringLiteral("Auto"), parent);
  manual_mode_ = new QRadioButton(QStringLiteral("Manual"), parent);
  auto_mode_->setObjectName(QStringLiteral("autoMode"));
  manual_mode_->setObjectName(QStringLiteral("manualMode"));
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
    table_->setColumnWidth(column, kColumns[column].width);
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
  layout->addLayout(buttons);
}

void StationWindow::FollowRow(StationModel::RowEvent event, size_t index) {
  using RowEvent = StationModel::RowEvent;
  if (event == RowEvent::kRemoving) {
    // The run's timer goes before the run does.
    run_timers_.erase(run_timers_.begin() + static_cast<std::ptrdiff_t>(index));
    if (log_dialog_ && log_dialog_->isVisible() && log_row_ == index) log_dialog_->hide();
    if (log_row_ > index) --log_row_;
  }
  table_model_->Follow(event, index);
  if (event == RowEvent::kInserted) AddRunTimer(index);
  if (event == RowEvent::kRemoved) SyncSelection();
  if (event == RowEvent::kChanged && log_dialog_ && log_dialog_->isVisible() && log_row_ == index)
    log_dialog_->Show(model_->Row(index));
}

void StationWindow::AddRunTimer(size_t index) {
  // By the run, not by the index: rows above may go while it runs.
  UpdateRun* run = &model_->Run(index);
  run_timers_.insert(run_timers_.begin() + static_cast<std::ptrdiff_t>(index),
                     std::make_unique<QtTimerHost>(run->Timer(), [run] { run->Tick(); }));
}

void StationWindow::SyncSelection() {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  model_->Select(rows.isEmpty() ? std::nullopt
                                : std::optional<size_t>(static_cast<size_t>(rows.first().row())));
}

void StationWindow::ChooseFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Package folder"),
                                                           ToQt(model_->package_folder.Text()));
  if (!folder.isEmpty()) model_->SetPackageFolder(FromQt(folder));
}

void StationWindow::ShowLog(size_t row) {
  if (row >= model_->RowCount()) return;
  if (!log_dialog_) log_dialog_ = new StationLogDialog(this);
  log_row_ = row;
  log_dialog_->Forget();
  log_dialog_->Show(model_->Row(row));
  log_dialog_->show();
  log_dialog_->raise();
}

void StationWindow::closeEvent(QCloseEvent* event) {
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
