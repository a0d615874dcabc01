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

LanSetupDialog::LanSetupDialog(LanSetup& logic, QWidget* parent) : QDialog(parent), FLogic(logic) {
  setObjectName(QStringLiteral("IPConfigDlg"));
  setWindowTitle(QStringLiteral("LAN Setup"));
  setFont(PixelFont(kFormFontPixels));

  auto* mode = new QGroupBox(QStringLiteral("Connection Mode"), this);
  mode->setObjectName(QStringLiteral("RGMode"));
  mode->setGeometry(16, 16, 225, 41);
  FTcp = new QRadioButton(QStringLiteral("Tcp"), mode);
  FUdp = new QRadioButton(QStringLiteral("Udp"), mode);
  FTcp->setObjectName(QStringLiteral("RBTcp"));
  FUdp->setObjectName(QStringLiteral("RBUdp"));
  for (QRadioButton* radio : {FTcp, FUdp}) {
    radio->setFont(PixelFont(kControlFontPixels));
    // The logic checks them; until a mode is chosen neither is.
    radio->setAutoExclusive(false);
  }
  // Within the group's frame: the form places them at 32,32 and 168,32.
  Place(FTcp, 16, 16, 49, 17);
  Place(FUdp, 152, 16, 49, 17);
  connect(FTcp, &QRadioButton::clicked, this, [this] {
    FLogic.OnTcpClicked();
    Follow();
  });
  connect(FUdp, &QRadioButton::clicked, this, [this] {
    FLogic.OnUdpClicked();
    Follow();
  });

  // Captions wider than the form allows push the edit boxes, and the form, to the right.
  int editLeft = kEditLeft;
  for (const LabelPlace& place : kLabels) {
    auto* label = new QLabel(QString::fromLatin1(place.caption), this);
    label->setObjectName(QString::fromLatin1(place.name));
    label->setFont(PixelFont(kControlFontPixels));
    Place(label, 17, place.y, place.width, 16);
    editLeft = std::max(editLeft, label->geometry().right() + 6);
  }
  FLocalPort = AddEdit(FLogic.LocalPortBox, "ELocalPort", editLeft, 75);
  FRemoteAddr = AddEdit(FLogic.RemoteAddressBox, "ERemoteAddr", editLeft, 104);
  FRemotePort = AddEdit(FLogic.RemotePortBox, "ERemotePort", editLeft, 133);

  auto* apply = new QPushButton(QStringLiteral("Apply"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  apply->setObjectName(QStringLiteral("BOk"));
  cancel->setObjectName(QStringLiteral("BCancel"));
  for (QPushButton* button : {apply, cancel}) button->setFont(PixelFont(kControlFontPixels));
  apply->setGeometry(36, 168, 75, 33);
  cancel->setGeometry(140, 168, 75, 33);
  apply->setDefault(true);
  connect(apply, &QPushButton::clicked, this, [this] {
    FLogic.OnApplyClicked();
    Follow();
  });
  connect(cancel, &QPushButton::clicked, this, [this] { FLogic.OnCancelClicked(); });

  setFixedSize(kWidth + (editLeft - kEditLeft), kHeight);
  FLogic.OnChange = [this] { Follow(); };
  FLogic.OnClose = [this] { done(FLogic.Applied() ? Accepted : Rejected); };
  Follow();
}

LanSetupDialog::~LanSetupDialog() {
  FLogic.OnChange = nullptr;
  FLogic.OnClose = nullptr;
}

QLineEdit* LanSetupDialog::AddEdit(EditBox& box, const char* name, int x, int y) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(x, y, kEditWidth, kEditHeight);
  connect(edit, &QLineEdit::textEdited, this, [&box](const QString& text) { box.Text = FromQt(text); });
  return edit;
}

void LanSetupDialog::showEvent(QShowEvent* event) {
  FLogic.OnShow();
  Follow();
  QDialog::showEvent(event);
}

void LanSetupDialog::Follow() {
  FTcp->setChecked(FLogic.TcpChecked);
  FUdp->setChecked(FLogic.UdpChecked);
  const std::pair<QLineEdit*, const EditBox*> boxes[] = {{FLocalPort, &FLogic.LocalPortBox},
                                                          {FRemoteAddr, &FLogic.RemoteAddressBox},
                                                          {FRemotePort, &FLogic.RemotePortBox}};
  for (const auto& [edit, box] : boxes) {
    const QString text = ToQt(box->Text);
    // Rewriting an equal text would move the cursor under the user's hands.
    if (edit->text() != text) edit->setText(text);
    edit->setEnabled(box->Enabled);
    // The greyed box keeps its text readable on the grey.
    const QPalette& form = QWidget::palette();
    const bool greyed = box->Colour == BoxColour::InactiveCaptionText;
    QPalette palette = edit->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      palette.setColor(
          group, QPalette::Base,
          greyed ? form.color(QPalette::Midlight) : form.color(QPalette::Active, QPalette::Base));
      palette.setColor(group, QPalette::Text,
                       greyed ? form.color(QPalette::Dark).darker(140) : form.color(group, QPalette::Text));
    }
    edit->setPalette(palette);
  }
}

}  // namespace orbex
