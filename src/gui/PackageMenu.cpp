/*
 * Fills a menu it is given with two open items, a separator and the recent packages, each item
 * following its model through a listener. Choices leave through the handlers: a picked folder and
 * a picked script both go to open, a recent package goes to open_recent by its index. The
 * chooser's models must outlive this object, whose destructor removes the listeners.
 */
#include "gui/PackageMenu.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

#include "gui/ViewHelpers.h"

namespace orbex {

PackageMenu::PackageMenu(PackageChooser& chooser, QMenu* menu, QWidget* parent, Handlers handlers)
    : chooser_(chooser), menu_(menu), parent_(parent), handlers_(std::move(handlers)) {
  AddItem(
      chooser_.open_package_item, QStringLiteral("openPackageItem"), [this] { OpenFolder(); }, 'p');
  AddItem(
      chooser_.open_script_item, QStringLiteral("openScriptItem"), [this] { OpenScript(); }, 's');
  QAction* separator = menu_->addSeparator();
  separator->setObjectName(QStringLiteral("recentSeparator"));
  // The items are made once, one for each slot, and unused slots are hidden by their models. Names
  // count from 1 but indexes from 0: recentItem1 calls open_recent(0).
  for (size_t i = 0; i < chooser_.recent_items.size(); ++i)
    AddItem(chooser_.recent_items[i], QStringLiteral("recentItem%1").arg(i + 1),
            [this, i] { handlers_.open_recent(i); });
  // The separator goes with the list: none without a recent package.
  MenuItemModel& first = chooser_.recent_items.front();
  // The first slot stands for the whole list; front() needs at least one slot to exist.
  auto follow = [separator, &first] { separator->setVisible(first.Visible()); };
  follow();
  watched_.emplace_back(&first, first.AddListener(follow));
  // The other window may have opened a package, or a stick may have come back, since it last opened.
  connect(menu_, &QMenu::aboutToShow, this, [this] { chooser_.RefreshRecent(); });
}

PackageMenu::~PackageMenu() {
  // The listeners hold plain pointers to the menu's actions, so they must be gone before the menu
  // is.
  for (const auto& [model, listener] : watched_) model->RemoveListener(listener);
}

void PackageMenu::AddItem(MenuItemModel& model, const QString& name, std::function<void()> click,
                          char mnemonic) {
  QAction* action = menu_->addAction(QString());
  action->setObjectName(name);
  connect(action, &QAction::triggered, this, [click = std::move(click)] { click(); });
  auto follow = [action, &model, mnemonic] {
    action->setText(WithMnemonic(ToQt(model.Caption()), QLatin1Char(mnemonic)));
    action->setEnabled(model.Enabled());
    action->setVisible(model.Visible());
  };
  // A listener hears only later changes, so the first state is copied here.
  follow();
  watched_.emplace_back(&model, model.AddListener(follow));
}

void PackageMenu::OpenFolder() {
  // The start folder is asked for at each opening, so it is the current one.
  const QString folder =
      QFileDialog::getExistingDirectory(parent_, QStringLiteral("Open package"), ToQt(handlers_.folder()));
  // A cancelled dialog returns an empty string, and nothing is opened.
  if (!folder.isEmpty()) handlers_.open(FromQt(folder));
}

void PackageMenu::OpenScript() {
  const QString script =
      QFileDialog::getOpenFileName(parent_, QStringLiteral("Open script"), ToQt(handlers_.folder()),
                                   QStringLiteral("Scripts (*.ini);;All files (*)"));
  if (!script.isEmpty()) handlers_.open(FromQt(script));
}

}  // namespace orbex
