/*
 * Builds a fixed-size dialog of two tab pages whose check boxes mirror the models in logic_. A
 * click is written to the model, and a listener on the model brings its checked and enabled state
 * back to the box. The OK button only informs logic_, which closes the dialog through its on_close
 * callback. The dialog keeps references to logic_ and its models, so they must outlive it; the
 * destructor takes back the listeners and the callback.
 */
#include "gui/ComponentSelectionDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "gui/ViewHelpers.h"

namespace orbex {

namespace {
constexpr int kFontPixels = 11;
}

ComponentSelectionDialog::ComponentSelectionDialog(ComponentSelection& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
  setObjectName(QStringLiteral("componentSelectionDialog"));
  setWindowTitle(QStringLiteral("Component Selection"));
  setFont(PixelFont(kFontPixels));
  setFixedSize(303, 249);

  auto* pages = new QTabWidget(this);
  pages->setObjectName(QStringLiteral("pages"));
  pages->setGeometry(11, 16, 281, 177);

  auto* motherboard = new QWidget;
  motherboard->setObjectName(QStringLiteral("motherboardPage"));
  pages->addTab(motherboard, QStringLiteral("Motherboard"));
  // AddCheckBox has to connect its own click handler before the one below is added: Qt calls slots
  // in the order of connection, so the model already holds the new state when OnMotherboardToggled
  // runs.
  QCheckBox* program =
      AddCheckBox(logic_.motherboard, motherboard, "motherboardBox", "Program Motherboard", 16, 8, 129);
  // The component boxes follow "Program Motherboard" once the user has toggled it.
  connect(program, &QCheckBox::clicked, this, [this] { logic_.OnMotherboardToggled(); });
  auto* components = new QGroupBox(QStringLiteral("Select Component to Program"), motherboard);
  components->setObjectName(QStringLiteral("motherboardGroup"));
  components->setGeometry(16, 32, 241, 109);
  AddCheckBox(logic_.mcu, components, "mcuBox", "MCU", 84, 32, 65);
  AddCheckBox(logic_.prom1, components, "prom1Box", "PROM 1", 84, 66, 57);
  // What each box covers of the scripts: in its tooltip, and in short beside it.
  const std::pair<const char*, ChoiceCover> covers[] = {
      {"motherboardBox", MotherboardCover()}, {"mcuBox", McuCover()}, {"prom1Box", Prom1Cover()}};
  for (const auto& [name, cover] : covers) {
    // The search goes by object name through all descendants, so the boxes must exist by now under
    // exactly the names in the list; the result is used without a null check.
    auto* box = findChild<QCheckBox*>(QString::fromLatin1(name));
    box->setToolTip(ToQt(cover.text));
    auto* label = new QLabel(ToQt(cover.lines), box->parentWidget());
    // Turns "mcuBox" into "mcuLines", so each label can be found by a name of its own.
    label->setObjectName(QString::fromLatin1(name).replace(QLatin1String("Box"), QLatin1String("Lines")));
    label->setToolTip(box->toolTip());
    label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    Place(label, box->x() + box->width() + 6, box->y(), 10, box->height());
  }

  auto* extension = new QWidget;
  extension->setObjectName(QStringLiteral("extensionPage"));
  const int ext_page = pages->addTab(extension, QStringLiteral("Ext"));
  AddCheckBox(logic_.extension, extension, "extensionBox", "Program Ext", 16, 8, 97);
  // The page and its box are built even when hidden, so the extension model is bound either way.
  pages->setTabVisible(ext_page, ComponentSelection::kExtensionPageVisible);
  pages->setCurrentWidget(motherboard);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setGeometry(74, 208, 154, 33);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { logic_.OnOkClicked(); });
  logic_.on_close = [this] { accept(); };
}

// The listeners hold pointers to child boxes, which the base class destroys after this body, and
// on_close holds this; a later model change or close would otherwise reach freed objects.
ComponentSelectionDialog::~ComponentSelectionDialog() {
  for (const auto& [model, listener] : watched_) model->RemoveListener(listener);
  logic_.on_close = nullptr;
}

QCheckBox* ComponentSelectionDialog::AddCheckBox(CheckBoxModel& model, QWidget* parent, const char* name,
                                                 const char* caption, int x, int y, int width) {
  auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
  box->setObjectName(QString::fromLatin1(name));
  Place(box, x, y, width, 17);
  // The user's click goes into the model first; the model's state is what the box then shows.
  connect(box, &QCheckBox::clicked, this, [&model](bool checked) { model.SetChecked(checked); });
  // Runs once directly to give the box its starting state, then as the listener. setChecked does
  // not emit clicked, so following the model cannot write back into it and loop.
  const auto follow = [box, &model] {
    box->setChecked(model.Checked());
    box->setEnabled(model.Enabled());
  };
  follow();
  watched_.emplace_back(&model, model.AddListener(follow));
  return box;
}

void ComponentSelectionDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CentreOnParent(this);
}

}  // namespace orbex
