// The station window's watch mode: a checkable "Watch" button, "Reload package" and the totals
// over every link, above the table; the watch's timer on the event loop.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/StationWindow.h"
#include "gui/ViewHelpers.h"
#include "platform/QtTimerHost.h"

namespace orbex {

// Wires the row both ways: clicks go to the model, and the callbacks passed to Watch copy the
// model's state back to the widgets.
void StationWindow::BuildWatch(QWidget* parent, QVBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  auto* watch = new QPushButton(QStringLiteral("Watch"), parent);
  watch->setObjectName(QStringLiteral("watchButton"));
  watch->setCheckable(true);
  watch->setAutoDefault(false);
  watch->setToolTip(QStringLiteral(
      "Update every device each link is handed, one after another: remove a device once it is done"));
  // Uses clicked, which setChecked does not emit, so the model's own changes below are not sent
  // back to it as a new request.
  connect(watch, &QPushButton::clicked, this, [this](bool on) { model_->SetWatch(on); });
  Watch(model_->watch_mode, [this, watch] {
    watch->setChecked(model_->watch_mode.Checked());
    watch->setEnabled(model_->watch_mode.Enabled());
  });
  row->addWidget(watch);
  row->addWidget(AddButton(model_->reload_package, "reloadPackageButton", parent,
                           [this] { model_->OnReloadPackageClicked(); }));
  auto* totals = new QLabel(parent);
  totals->setObjectName(QStringLiteral("watchTotals"));
  Watch(model_->watch_totals, [this, totals] { totals->setText(ToQt(model_->watch_totals.Text())); });
  // The stretch gives the totals the spare width and keeps both buttons at the left.
  row->addWidget(totals, 1);
  layout->addLayout(row);

  // The type is qualified because plain Watch means the window's own function here. The tick holds
  // a reference, so this object must outlive watch_timer_.
  orbex::Watch& station_watch = model_->StationWatch();
  watch_timer_ =
      std::make_unique<QtTimerHost>(station_watch.Timer(), [&station_watch] { station_watch.Tick(); });
}

}  // namespace orbex
