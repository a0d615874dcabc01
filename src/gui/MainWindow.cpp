#include "gui/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <iostream>

#include "gui/ViewHelpers.h"
#include "link/SerialPort.h"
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
    : QMainWindow(parent), FProgram(program), FMain(program.Model()) {
  setObjectName(QStringLiteral("MainFich"));
  // A single fixed border with the system menu and the minimise button: no maximising.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowIcon(ProgramIcon());
  BuildControls();
  BuildMenus();
  // The client area stays 528 by 216; the window is that plus its menu bar.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  Watch(FMain.Caption, [this] { setWindowTitle(ToQt(FMain.Caption.Text())); });
  FMain.OnClose = [this] { close(); };
  FTimer = std::make_unique<QtTimerHost>(FMain.RunTimer, [this] { FMain.Tick(); });
}

MainWindow::~MainWindow() {
  FTimer.reset();
  for (ControlModel* model : FWatched) model->OnChange = nullptr;
  FMain.OnClose = nullptr;
}

void MainWindow::Watch(ControlModel& model, std::function<void()> follow) {
  follow();
  model.OnChange = std::move(follow);
  FWatched.push_back(&model);
}

// ---------------------------------------------------------------------------------------------
// Controls

void MainWindow::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("Client"));
  client->setFixedSize(kClientWidth, kClientHeight);
  // The form's font; the menu bar keeps the system's.
  client->setFont(PixelFont(kFontPixels));
  setCentralWidget(client);

  FMemo = new QPlainTextEdit(client);
  FMemo->setObjectName(QStringLiteral("MemoStatus"));
  FMemo->setReadOnly(true);
  FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FMemo->setFont(PixelFont(kMemoFontPixels));
  QPalette palette = FMemo->palette();
  palette.setColor(QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
  FMemo->setPalette(palette);
  FMemo->setGeometry(kMargin, 8, kWideWidth, 105);
  Watch(FMain.StatusBox, [this] { FollowMemo(); });

  AddProgressBar(FMain.OperationBar, "ProgressBar1", 121, 9);
  AddProgressBar(FMain.CardScriptBar, "ProgressBar2", 135, 8);
  AddProgressBar(FMain.MainScriptBar, "ProgressBar3", 147, 8);

  AddButton(FMain.ReadId, "ReadId", kMargin, 137, [this] { FMain.OnReadIdClicked(); });
  AddButton(FMain.Start, "Start", 180, 169, [this] { FMain.OnStartClicked(); });
  AddButton(FMain.Quit, "Quit", 369, 137, [this] { FMain.OnQuitClicked(); });
}

QPushButton* MainWindow::AddButton(ButtonModel& model, const char* name, int x, int width,
                                   std::function<void()> click) {
  auto* button = new QPushButton(centralWidget());
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, kButtonTop, width, kButtonHeight);
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, [click = std::move(click)] { click(); });
  Watch(model, [button, &model] {
    button->setText(ToQt(model.Caption()));
    button->setEnabled(model.Enabled());
    button->setVisible(model.Visible());
  });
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

void MainWindow::FollowMemo() {
  const std::vector<std::string>& lines = FMain.StatusBox.Lines();
  if (lines.size() < FMemoLines) {
    FMemo->clear();
    FMemoLines = 0;
  }
  for (; FMemoLines < lines.size(); ++FMemoLines) FMemo->appendPlainText(ToQt(lines[FMemoLines]));
  // The newest line stays in view, wherever the user had scrolled to.
  FMemo->verticalScrollBar()->setValue(FMemo->verticalScrollBar()->maximum());
}

// ---------------------------------------------------------------------------------------------
// Menus

void MainWindow::BuildMenus() {
  QMenu* port = AddMenu(FMain.PortMenu, "Port1");
  auto* ports = new QActionGroup(this);
  // Optional exclusivity gives the radio look while leaving the checking to the logic.
  ports->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  MenuItemModel* coms[] = {&FMain.Com1Item, &FMain.Com2Item, &FMain.Com3Item, &FMain.Com4Item, &FMain.Com5Item,
                           &FMain.Com6Item, &FMain.Com7Item, &FMain.Com8Item, &FMain.Com9Item};
  for (int n = 1; n <= 9; ++n) {
    const std::string name = "COM" + std::to_string(n);
    const std::string device = SerialDevicePath(name, FMain.ComDevices());
    AddItem(
        port, *coms[n - 1], ("Com" + std::to_string(n) + "1").c_str(), ports,
        [this, n] { FMain.OnComClicked(n); }, ToQt(device));
  }
  port->addSeparator()->setObjectName(QStringLiteral("N1"));
  AddItem(port, FMain.LanItem, "LAN1", ports, [this] { FMain.OnLanSetupClicked(); });

  QMenu* mode = AddMenu(FMain.ModeMenu, "Program1");
  auto* modes = new QActionGroup(this);
  modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  AddItem(mode, FMain.AutoItem, "MAuto", modes, [this] { FMain.OnAutoClicked(); });
  AddItem(mode, FMain.ManualItem, "MManual", modes, [this] { FMain.OnManualClicked(); });

  QMenu* about = AddMenu(FMain.AboutMenu, "About1");
  AddItem(about, FMain.AboutItem, "AboutUpdater", nullptr, [this] { FMain.OnAboutClicked(); });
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
                             std::function<void()> click, const QString& device) {
  QAction* action = menu->addAction(QString());
  action->setObjectName(QString::fromLatin1(name));
  if (group) {
    action->setCheckable(true);
    group->addAction(action);
  }
  FItems.push_back({&model, action});
  connect(action, &QAction::triggered, this, [this, click = std::move(click)] {
    click();
    FollowMenus();
  });
  Watch(model, [action, &model, device] {
    // The device path goes into the shortcut column, so the paths line up.
    action->setText(device.isEmpty() ? ToQt(model.Caption()) : ToQt(model.Caption()) + '\t' + device);
    action->setEnabled(model.Enabled());
    action->setChecked(model.Checked());
  });
  return action;
}

void MainWindow::FollowMenus() {
  // Qt may have checked or unchecked the clicked item; the models say what stays checked.
  for (const Item& item : FItems)
    if (item.action->isCheckable()) item.action->setChecked(item.model->Checked());
}

// ---------------------------------------------------------------------------------------------
// Window events

void MainWindow::paintEvent(QPaintEvent* event) {
  FMain.RefreshCaption();
  QMainWindow::paintEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FCentred) return;
  FCentred = true;
  if (const QScreen* desktop = screen()) move(desktop->availableGeometry().center() - rect().center());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!FClosed) {
    FClosed = true;
    // No tick may reach the logic once the link is closed and the parameters written.
    FTimer.reset();
    FProgram.Close(std::cerr);
  }
  event->accept();
}

}  // namespace orbex
