/*
 * Lays out a fixed form and keeps it in step with a LanSetup. Typing goes straight into the
 * logic's boxes, while clicks call its handlers; Follow() then copies the logic's state back into
 * the widgets. The logic reaches the dialog through on_change and on_close, which hold one
 * callback each, so it serves one dialog at a time and must outlive it.
 */
#include "gui/LanSetupDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "gui/ViewHelpers.h"

namespace orbex {

namespace {

// The width and kEditLeft are least values: a wide caption moves the edit boxes right, and the
// form grows by the same amount.
constexpr int kWidth = 263;
constexpr int kHeight = 247;
constexpr int kEditLeft = 145;
constexpr int kEditWidth = 89;
constexpr int kEditHeight = 21;
constexpr int kFormFontPixels = 11;
constexpr int kControlFontPixels = 13;

struct LabelPlace {
  const char* name;
  const char* caption;
  int y;
  int width;
};
constexpr LabelPlace kLabels[] = {
    {"LLocalPort", "Local Port :", 80, 66},
    {"LRemoteAddr", "Remote IP Address :", 109, 123},
    {"LRemotePort", "Remote Port :", 136, 81},
};

}  // namespace

LanSetupDialog::LanSetupDialog(LanSetup& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setObjectName(QStringLiteral("lanSetupDialog"));
  setWindowTitle(QStringLiteral("LAN Setup"));
  setFont(PixelFont(kFormFontPixels));
  AddModeGroup();
  const int edit_left = AddAddressFields();
  AddButtons();
  // With an edit edge of 155 instead of 145, the form becomes 273 wide instead of 263, which keeps
  // the right margin.
  setFixedSize(kWidth + (edit_left - kEditLeft), kHeight);
  logic_.on_change = [this] { Follow(); };
  logic_.on_close = [this] { done(logic_.Applied() ? Accepted : Rejected); };
  // Follow() uses all five widgets, so it can run only after the Add methods have made them.
  Follow();
}

void LanSetupDialog::AddModeGroup() {
  auto* mode = new QGroupBox(QStringLiteral("Connection Mode"), this);
  mode->setObjectName(QStringLiteral("modeGroup"));
  mode->setGeometry(16, 16, 225, 41);
  tcp_ = new QRadioButton(QStringLiteral("Tcp"), mode);
  udp_ = new QRadioButton(QStringLiteral("Udp"), mode);
  tcp_->setObjectName(QStringLiteral("tcpButton"));
  udp_->setObjectName(QStringLiteral("udpButton"));
  for (QRadioButton* radio : {tcp_, udp_}) {
    radio->setFont(PixelFont(kControlFontPixels));
    // The logic checks them; until a mode is chosen neither is.
    radio->setAutoExclusive(false);
  }
  // Within the group's frame: the form places them at 32,32 and 168,32.
  Place(tcp_, 16, 16, 49, 17);
  Place(udp_, 152, 16, 49, 17);
  // With auto-exclusion off, Qt toggles the clicked button by itself, even from checked to
  // unchecked. Follow() puts back what the logic holds; its setChecked() does not emit clicked, so
  // nothing loops.
  connect(tcp_, &QRadioButton::clicked, this, [this] {
    logic_.OnTcpClicked();
    Follow();
  });
  connect(udp_, &QRadioButton::clicked, this, [this] {
    logic_.OnUdpClicked();
    Follow();
  });
}

int LanSetupDialog::AddAddressFields() {
  // Captions wider than the form allows push the edit boxes, and the form, to the right.
  int edit_left = kEditLeft;
  for (const LabelPlace& place : kLabels) {
    auto* label = new QLabel(QString::fromLatin1(place.caption), this);
    label->setObjectName(QString::fromLatin1(place.name));
    label->setFont(PixelFont(kControlFontPixels));
    Place(label, 17, place.y, place.width, 16);
    // right() is the last pixel inside the label: a caption at 17 that is 123 wide ends at 139,
    // and 6 more gives 145, just kEditLeft.
    edit_left = std::max(edit_left, label->geometry().right() + 6);
  }
  // The edit boxes come after the loop because they share one left edge, known only once the
  // widest caption is placed.
  local_port_ = AddEdit(logic_.local_port_box, "localPortBox", edit_left, 75);
  remote_addr_ = AddEdit(logic_.remote_address_box, "remoteAddressBox", edit_left, 104);
  remote_port_ = AddEdit(logic_.remote_port_box, "remotePortBox", edit_left, 133);
  return edit_left;
}

void LanSetupDialog::AddButtons() {
  auto* apply = new QPushButton(QStringLiteral("Apply"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  apply->setObjectName(QStringLiteral("applyButton"));
  cancel->setObjectName(QStringLiteral("cancelButton"));
  for (QPushButton* button : {apply, cancel}) button->setFont(PixelFont(kControlFontPixels));
  apply->setGeometry(36, 168, 75, 33);
  cancel->setGeometry(140, 168, 75, 33);
  // Return in an edit box clicks Apply.
  apply->setDefault(true);
  connect(apply, &QPushButton::clicked, this, [this] {
    logic_.OnApplyClicked();
    Follow();
  });
  connect(cancel, &QPushButton::clicked, this, [this] { logic_.OnCancelClicked(); });
}

// Both callbacks capture this dialog, and the logic lives on after it.
LanSetupDialog::~LanSetupDialog() {
  logic_.on_change = nullptr;
  logic_.on_close = nullptr;
}

QLineEdit* LanSetupDialog::AddEdit(EditBox& box, const char* name, int x, int y) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(x, y, kEditWidth, kEditHeight);
  // textEdited comes only from the user's editing, not from setText(), so Follow() cannot write
  // back into the logic. The box is captured by reference and belongs to the logic.
  connect(edit, &QLineEdit::textEdited, this, [&box](const QString& text) { box.text = FromQt(text); });
  return edit;
}

void LanSetupDialog::showEvent(QShowEvent* event) {
  // The logic prepares its state first, so that Follow() shows it before the window appears.
  logic_.OnShow();
  Follow();
  QDialog::showEvent(event);
  CentreOnParent(this);
}

void LanSetupDialog::Follow() {
  tcp_->setChecked(logic_.tcp_checked);
  udp_->setChecked(logic_.udp_checked);
  const std::pair<QLineEdit*, const EditBox*> boxes[] = {{local_port_, &logic_.local_port_box},
                                                         {remote_addr_, &logic_.remote_address_box},
                                                         {remote_port_, &logic_.remote_port_box}};
  for (const auto& [edit, box] : boxes) {
    const QString text = ToQt(box->text);
    // Rewriting an equal text would move the cursor under the user's hands.
    if (edit->text() != text) edit->setText(text);
    edit->setEnabled(box->enabled);
    // The greyed box keeps its text readable on the grey.
    const QPalette& form = QWidget::palette();
    // The colour alone decides the greying; whether the box is enabled is a separate matter.
    const bool greyed = box->colour == BoxColour::kInactiveCaptionText;
    QPalette palette = edit->palette();
    // All three groups are set because a disabled box is painted from the Disabled one. The
    // colours come from the dialog's palette, not the box's own, so repeated calls do not darken
    // the text further.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      palette.setColor(
          group, QPalette::Base,
          greyed ? form.color(QPalette::Midlight) : form.color(QPalette::Active, QPalette::Base));
      // darker(140) divides the brightness by 1.4: 160 becomes about 114.
      palette.setColor(group, QPalette::Text,
                       greyed ? form.color(QPalette::Dark).darker(140) : form.color(group, QPalette::Text));
    }
    edit->setPalette(palette);
  }
}

}  // namespace orbex
