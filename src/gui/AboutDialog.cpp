#include "gui/AboutDialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "gui/ViewHelpers.h"

namespace orbex {

namespace {

constexpr int kFontPixels = 11;
constexpr int kPanelWidth = 265;
// A title bar's icon and its buttons (minimise, close), as the common window managers draw them.
constexpr int kTitleBarRoom = 128;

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
  // Wide enough for its whole title; the panel stays in the middle.
  const int width = std::max(280, TitleWidth(windowTitle()));
  const int left = (width - kPanelWidth) / 2;
  setFixedSize(width, 147);

  // A raised inner bevel inside a lowered outer one.
  auto* outer = new QFrame(this);
  outer->setObjectName(QStringLiteral("panel"));
  outer->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  outer->setGeometry(left, 8, kPanelWidth, 129);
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
  QLabel* log = AddLabel(this, "runLogLabel", logic.RunLogLine(), left, 143);
  log->setTextFormat(Qt::PlainText);
  log->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (log->width() + 2 * left > width) {
    outer->move(8, 8);
    log->move(8, 143);
  }
  setFixedSize(std::max(width, log->x() + log->width() + 8), 147 + log->height() + 8);
}

int AboutDialog::TitleWidth(const QString& title) {
  // Title bars draw their text in bold, at most the size of the program's font.
  QFont font = QApplication::font();
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(title) + kTitleBarRoom;
}

void AboutDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CentreOnParent(this);
}

}  // namespace orbex
