#include "gui/UpdaterGui.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace orbex {

namespace {

OpenedHistory OpenHistory(const UpdaterGuiOptions& options) {
  return options.keep_history ? OpenRunHistory() : OpenedHistory{};
}

UpdaterModelSetup LogicSetup(const UpdaterGuiOptions& options, TransportFactory& transports,
                             UserInterface& ui, RunHistory* history) {
  UpdaterModelSetup setup;
  setup.transports = &transports;
  setup.ui = &ui;
  setup.base_dir = options.base_dir;
  setup.script_argument = options.script_argument;
  setup.run_log_path = options.run_log_path.value_or(RunLog::DefaultPath());
  setup.recent_packages_path = options.recent_packages_path.value_or(RecentPackages::DefaultPath());
  setup.clock = options.clock;
  setup.history = history;
  return setup;
}

}  // namespace

UpdaterGui::UpdaterGui(const UpdaterGuiOptions& options)
    : history_(OpenHistory(options)),
      program_(LogicSetup(options, transports_, user_interface_, history_.history.get())),
      window_(std::make_unique<MainWindow>(program_)),
      about_(std::make_unique<AboutDialog>(program_.About(), window_.get())),
      lan_setup_(std::make_unique<LanSetupDialog>(program_.LanSetupLogic(), window_.get())),
      component_selection_(
          std::make_unique<ComponentSelectionDialog>(program_.Model().ComponentChoice(), window_.get())),
      serial_device_(std::make_unique<SerialDeviceDialog>(program_.Model(), window_.get())) {
  user_interface_.SetParentWidget(window_.get());
  user_interface_.SetDialogs(lan_setup_.get(), component_selection_.get(), about_.get(),
                             serial_device_.get());
  FollowHistory();
}

void UpdaterGui::FollowHistory() {
  // A history that cannot be kept never stops a run: the status bar says so, once.
  for (const std::string& warning : history_.warnings)
    program_.Model().status_bar.Show(warning, StatusBarModel::Tone::kWarning);
  SqlRunHistory* history = history_.history.get();
  if (!history || !history->HasServer()) return;
  history_waiting_ = new QLabel(window_.get());
  history_waiting_->setObjectName(QStringLiteral("historyWaiting"));
  window_->statusBar()->addPermanentWidget(history_waiting_);
  history_timer_ = new QTimer(window_.get());
  QObject::connect(history_timer_, &QTimer::timeout, history_waiting_, [this, history] {
    const int64_t waiting = history->WaitingToForward();
    history_waiting_->setText(waiting == 0 ? QString()
                                           : QStringLiteral("%1 run record%2 wait for the server")
                                                 .arg(waiting)
                                                 .arg(waiting == 1 ? "" : "s"));
    history_waiting_->setVisible(waiting > 0);
  });
  history_timer_->start(2000);
}

// The dialogs, children of the window, go before it and leave it on their own.
UpdaterGui::~UpdaterGui() = default;

}  // namespace orbex
