#include "gui/AboutDialog.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "gui/ViewHelpers.h"

namespace orbex {

namespace {

constexpr int kFontPixels = 11;

QLabel* AddLabel(QWidget* parent, const char* name, const std::string& text, int x, int y) {
  auto* label = new QLabel(ToQt(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->adjustSize();
  label->move(x, y);
  return label;
}

}  // namespace

AboutDialog::AboutDialog(const AboutBox& logic, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("aboutBox"));
  setWindowTitle(ToQt(logic.Caption()));
  setFont(PixelFont(kFontPixels));
  setFixedSize(280, 147);

  // A raised inner bevel inside a lowered outer one.
  auto* outer = new QFrame(this);
  outer->setObjectName(QStringLiteral("panel"));
  outer->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  outer->setGeometry(8, 8, 265, 129);
  auto* inner = new QFrame(outer);
  inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
  inner->setGeometry(1, 1, 263, 127);
  // The items are placed in the panel's own coordinates, above the inner bevel.
  QWidget* panel = outer;

  auto* icon = new QLabel(panel);
  icon->setObjectName(QStringLiteral("programIcon"));
  icon->setGeometry(16, 24, 41, 41);
  icon->setScaledContents(true);
  icon->setPixmap(ProgramIcon().pixmap(128, 128));

  AddLabel(panel, "titleLabel", logic.Title(), 74, 24);
  AddLabel(panel, "versionLabel", logic.VersionLine(), 96, 42);
  AddLabel(panel, "companyLabel", logic.CompanyLine(), 96, 60);

  auto* ok = new QPushButton(QStringLiteral("OK"), panel);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setGeometry(103, 100, 75, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // Under the panel, where the runs are logged; the box widens for a long path.
  if (logic.RunLogLine().empty()) return;
  QLabel* log = AddLabel(this, "runLogLabel", logic.RunLogLine(), 8, 143);
  log->setTextFormat(Qt::PlainText);
  log->setTextInteractionFlags(Qt::TextSelectableByMouse);
  setFixedSize(std::max(280, log->width() + 16), 147 + log->height() + 8);
}

}  // namespace orbex
