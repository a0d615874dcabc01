#include "gui/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <iostream>

#include "gui/ElidedLabel.h"
#include "gui/IdentityDialog.h"
#include "gui/PackageMenu.h"
#include "gui/StationWindow.h"
#include "gui/StatusBoxTools.h"
#include "gui/ViewHelpers.h"
#include "platform/QtTimerHost.h"

namespace orbex {

namespace {

constexpr int kMargin = 22;
constexpr int kWideWidth = 484;
constexpr int kButtonTop = 165;
constexpr int kButtonHeight = 41;
constexpr int kFontPixels = 16;
constexpr int kMemoFontPixels = 13;

// A maximum of 0 would turn a Qt bar into a busy indicator; the bar shows empty instead.
void ShowProgress(QProgressBar* bar, const ProgressBarModel& model) {
  bar->setRange(0, model.Max() > 0 ? model.Max() : 1);
  bar->setValue(model.Max() > 0 ? model.Position() : 0);
}

}  // namespace

MainWindow::MainWindow(UpdaterProgram& program, QWidget* parent)
    : QMainWindow(parent), program_(program), model_(program.Model()) {
  setObjectName(QStringLiteral("mainWindow"));
  // A single fixed border with the system menu and the minimise button: no maximising.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowIcon(ProgramIcon());
  BuildControls();
  BuildMenus();
  BuildStatusBar();
  BuildKeys();
  // The client area stays 528 by 216; the window is that plus its menu bar and its status bar.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  Watch(model_.caption, [this] { setWindowTitle(ToQt(model_.caption.Text())); });
  model_.on_close = [this] { close(); };
  timer_ = std::make_unique<QtTimerHost>(model_.Run().Timer(), [this] { model_.Tick(); });
}

MainWindow::~MainWindow() {
  delete station_;
  timer_.reset();
  package_menu_.reset();
  for (const auto& [model, listener] : watched_) model->RemoveListener(listener);
  model_.on_close = nullptr;
  model_.on_run_end = nullptr;
  model_.on_identity_read = nullptr;
}

void MainWindow::Watch(ControlModel& model, std::function<void()> follow) {
  follow();
  watched_.emplace_back(&model, model.AddListener(std::move(follow)));
}

// ---------------------------------------------------------------------------------------------
// Controls

void MainWindow::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  client->setFixedSize(kClientWidth, kClientHeight);
  // The form's font; the menu bar keeps the system's.
  client->setFont(PixelFont(kFontPixels));
  setCentralWidget(client);

  status_box_ = new QPlainTextEdit(client);
  status_box_->setObjectName(QStringLiteral("statusBox"));
  status_box_->setReadOnly(true);
  status_box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  status_box_->setFont(PixelFont(kMemoFontPixels));
  QPalette palette = status_box_->palette();
  palette.setColor(QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
  status_box_->setPalette(palette);
  status_box_->setGeometry(kMargin, 8, kWideWidth, 105);
  Watch(model_.status_box, [this] { FollowStatusBox(); });
  status_tools_ = new StatusBoxTools(status_box_, this);

  AddProgressBar(model_.operation_bar, "operationBar", 121, 9);
  AddProgressBar(model_.card_script_bar, "cardScriptBar", 135, 8);
  AddProgressBar(model_.main_script_bar, "mainScriptBar", 147, 8);

  QPushButton* read_id =
      AddButton(model_.read_id, "readIdButton", kMargin, 137, [this] { model_.OnReadIdClicked(); });
  start_button_ = AddButton(model_.start, "startButton", 180, 169, [this] { model_.OnStartClicked(); });
  QPushButton* quit = AddButton(model_.quit, "quitButton", 369, 137, [this] { model_.OnQuitClicked(); });
  // Tab goes as the eye does: the status box, then the buttons from left to right.
  setTabOrder(status_box_, read_id);
  setTabOrder(read_id, start_button_);
  setTabOrder(start_button_, quit);
}

QPushButton* MainWindow::AddButton(ButtonModel& model, const char* name, int x, int width,
                                   std::function<void()> click) {
  auto* button = new QPushButton(centralWidget());
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, kButtonTop, width, kButtonHeight);
  // Return clicks the button that has the focus, as Space does.
  button->setAutoDefault(true);
  connect(button, &QPushButton::clicked, this, [click = std::move(click)] { click(); });
  Watch(model, [button, &model] { FollowButton(button, model); });
  return button;
}

QProgressBar* MainWindow::AddProgressBar(ProgressBarModel& model, const char* name, int y, int height) {
  auto* bar = new QProgressBar(centralWidget());
  bar->setObjectName(QString::fromLatin1(name));
  bar->setTextVisible(false);
  bar->setGeometry(kMargin, y, kWideWidth, height);
  Watch(model, [bar, &model] { ShowProgress(bar, model); });
  return bar;
}

void MainWindow::FollowStatusBox() {
  const std::vector<std::string>& lines = model_.status_box.Lines();
  if (lines.size() < status_lines_) {
    status_box_->clear();
    status_lines_ = 0;
  }
  for (; status_lines_ < lines.size(); ++status_lines_)
    status_box_->appendPlainText(ToQt(lines[status_lines_]));
  // The newest line stays in view, wherever the user had scrolled to.
  status_box_->verticalScrollBar()->setValue(status_box_->verticalScrollBar()->maximum());
}

void MainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("statusBar"));
  bar->setSizeGripEnabled(false);
  // The line starts under the status box.
  bar->setContentsMargins(kMargin - 4, 0, kMargin - 4, 0);
  status_line_ = new ElidedLabel("statusLine", kClientWidth, bar);
  bar->addWidget(status_line_, 1);
  // The device keeps at most half of the bar.
  device_line_ = new ElidedLabel("deviceLine", kClientWidth / 2, bar);
  // A click opens the whole identity.
  device_line_->setCursor(Qt::PointingHandCursor);
  device_line_->installEventFilter(this);
  bar->addPermanentWidget(device_line_);
  Watch(model_.status_bar, [this] { FollowStatusBar(); });
}

void MainWindow::FollowStatusBar() {
  const StatusBarModel& model = model_.status_bar;
  status_line_->SetFullText(ToQt(model.Text()));
  status_line_->setStyleSheet(ToneStyle(model.TextTone()));
  device_line_->SetFullText(ToQt(model.Device()));
  device_line_->setVisible(!model.Device().empty());
}

// ---------------------------------------------------------------------------------------------
// Keys

void MainWindow::BuildKeys() {
  // Escape is STOP during a run, wherever the focus is in the window.
  auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  stop->setObjectName(QStringLiteral("stopShortcut"));
  connect(stop, &QShortcut::activated, this, [this] { model_.OnStopKey(); });
  auto* identity = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
  identity->setObjectName(QStringLiteral("identityShortcut"));
  connect(identity, &QShortcut::activated, this, [this] { ShowIdentity(); });
  // After each run, whichever button started it and whatever box it ended in.
  model_.on_run_end = [this](const RunOutcome&) { FocusStart(); };
  model_.on_identity_read = [this] {
    ShowIdentity();
    // The panel is to be read, not typed in: the form keeps the keyboard, so that Return starts.
    activateWindow();
    FocusStart();
  };
}

void MainWindow::FocusStart() {
  if (start_button_->isEnabled() && start_button_->isVisible()) start_button_->setFocus(Qt::OtherFocusReason);
}

IdentityDialog* MainWindow::ShowIdentity() {
  if (!identity_) identity_ = new IdentityDialog(model_.identity_text, this);
  identity_->show();
  identity_->raise();
  return identity_;
}

// ---------------------------------------------------------------------------------------------
// Menus

void MainWindow::BuildMenus() {
  QMenu* package = AddMenu(model_.packages.menu, "packageMenu");
  package_menu_ = std::make_unique<PackageMenu>(
      model_.packages, package, this,
      PackageMenu::Handlers{[this](const std::string& path) { model_.OnOpenPackage(path); },
                            [this](size_t index) { model_.OnRecentPackageClicked(index); },
                            [this] { return model_.BaseFolder(); }});

  QMenu* port = AddMenu(model_.port_menu, "portMenu");
  auto* ports = new QActionGroup(this);
  // Optional exclusivity gives the radio look while leaving the checking to the logic.
  ports->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  MenuItemModel* coms[] = {&model_.com1_item, &model_.com2_item, &model_.com3_item,
                           &model_.com4_item, &model_.com5_item, &model_.com6_item,
                           &model_.com7_item, &model_.com8_item, &model_.com9_item};
  for (int n = 1; n <= 9; ++n)
    AddItem(port, *coms[n - 1], ("com" + std::to_string(n) + "Item").c_str(), ports,
            [this, n] { model_.OnComClicked(n); });
  AddItem(port, model_.other_serial_item, "otherSerialItem", nullptr,
          [this] { model_.OnOtherSerialDeviceClicked(); });
  // A device plugged in or pulled out since the menu last opened shows as it is now.
  connect(port, &QMenu::aboutToShow, this, [this] { model_.RefreshPorts(); });
  port->addSeparator()->setObjectName(QStringLiteral("portSeparator"));
  AddItem(
      port, model_.lan_item, "lanItem", ports, [this] { model_.OnLanSetupClicked(); }, QLatin1Char('L'));
  port->addSeparator();
  QAction* station = port->addAction(QStringLiteral("&Station..."));
  station->setObjectName(QStringLiteral("stationItem"));
  connect(station, &QAction::triggered, this, [this] { OpenStation(); });

  QMenu* mode = AddMenu(model_.mode_menu, "modeMenu");
  auto* modes = new QActionGroup(this);
  modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  AddItem(mode, model_.auto_item, "autoItem", modes, [this] { model_.OnAutoClicked(); });
  AddItem(mode, model_.manual_item, "manualItem", modes, [this] { model_.OnManualClicked(); });

  QMenu* about = AddMenu(model_.about_menu, "aboutMenu");
  AddItem(
      about, model_.about_item, "aboutItem", nullptr, [this] { model_.OnAboutClicked(); }, QLatin1Char('A'));
}

StationWindow* MainWindow::OpenStation() {
  if (!station_) {
    StationWindowOptions options;
    options.base_dir = model_.BaseFolder();
    options.run_log_path = model_.RunLogPath();
    station_ = new StationWindow(options);
    station_->setAttribute(Qt::WA_DeleteOnClose);
  }
  station_->show();
  station_->raise();
  station_->activateWindow();
  return station_;
}

QMenu* MainWindow::AddMenu(MenuItemModel& model, const char* name) {
  QMenu* menu = menuBar()->addMenu(QString());
  menu->setObjectName(QString::fromLatin1(name));
  menu->menuAction()->setObjectName(QString::fromLatin1(name));
  Watch(model, [menu, &model] {
    menu->setTitle(ToQt(model.Caption()));
    menu->menuAction()->setEnabled(model.Enabled());
  });
  return menu;
}

QAction* MainWindow::AddItem(QMenu* menu, MenuItemModel& model, const char* name, QActionGroup* group,
                             std::function<void()> click, QChar mnemonic) {
  QAction* action = menu->addAction(QString());
  action->setObjectName(QString::fromLatin1(name));
  if (group) {
    action->setCheckable(true);
    group->addAction(action);
  }
  items_.push_back({&model, action});
  connect(action, &QAction::triggered, this, [this, click = std::move(click)] {
    click();
    FollowMenus();
  });
  Watch(model, [action, &model, mnemonic] {
    // What follows a tab goes into the shortcut column, so that the device paths line up.
    action->setText(WithMnemonic(ToQt(model.Caption()), mnemonic));
    action->setEnabled(model.Enabled());
    action->setChecked(model.Checked());
  });
  return action;
}

void MainWindow::FollowMenus() {
  // Qt may have checked or unchecked the clicked item; the models say what stays checked.
  for (const Item& item : items_)
    if (item.action->isCheckable()) item.action->setChecked(item.model->Checked());
}

// ---------------------------------------------------------------------------------------------
// Window events

void MainWindow::paintEvent(QPaintEvent* event) {
  model_.RefreshCaption();
  QMainWindow::paintEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (centred_) return;
  centred_ = true;
  FocusStart();
  if (const QScreen* desktop = screen()) move(desktop->availableGeometry().center() - rect().center());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == device_line_ && event->type() == QEvent::MouseButtonRelease) ShowIdentity();
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!closed_ && !model_.MayClose()) {
    event->ignore();
    return;
  }
  if (!closed_) {
    closed_ = true;
    // No tick may reach the logic once the link is closed and the parameters written.
    timer_.reset();
    program_.Close(std::cerr);
  }
  event->accept();
}

}  // namespace orbex
