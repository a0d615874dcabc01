// The dialogs through their real widgets: the LAN setup dialog's Apply and Cancel paths and its
// warnings, the component selection dialog, the about box, and the message boxes themselves.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <memory>

#include "gui/UpdaterGui.h"
#include "support/GuiTestSupport.h"

using namespace orbex;
using namespace orbex::test;

namespace {

constexpr int kWait = 10000;

void Retype(QWidget* dialog, const char* name, const QString& text) {
  auto* edit = dialog->findChild<QLineEdit*>(name);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

void Click(QWidget* dialog, const char* name) {
  QTest::mouseClick(dialog->findChild<QAbstractButton*>(name), Qt::LeftButton, {}, QPoint(8, 8));
}

// The background an edit box shows while enabled.
QColor BoxColourOf(QWidget* dialog, const char* name) {
  return dialog->findChild<QLineEdit*>(name)->palette().color(QPalette::Active, QPalette::Base);
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void lanSetupApplyWithWarnings() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    LanSetup& logic = gui->Program().LanSetupLogic();
    ModalHandler modal;

    SeenBox localWarning;
    SeenBox remoteWarning;
    SeenBox addressWarning;
    QString caption;
    QSize size;
    bool tcpAtShow = false;
    bool localEnabledInTcp = true;
    bool localEnabledInUdp = false;
    bool greyedInTcp = false;
    QString localAfterFailedApply;
    bool openAfterWarning = false;
    modal.Then([&](QWidget* dialog) {
      caption = dialog->windowTitle();
      size = dialog->size();
      tcpAtShow = dialog->findChild<QRadioButton*>("RBTcp")->isChecked();
      localEnabledInTcp = dialog->findChild<QLineEdit*>("ELocalPort")->isEnabled();
      const QColor tcpColour = BoxColourOf(dialog, "ELocalPort");
      Click(dialog, "RBUdp");
      localEnabledInUdp = dialog->findChild<QLineEdit*>("ELocalPort")->isEnabled();
      greyedInTcp = tcpColour != BoxColourOf(dialog, "ELocalPort");

      Retype(dialog, "ELocalPort", "65536");
      Click(dialog, "BOk");  // -> the local port warning
      Retype(dialog, "ELocalPort", "$2774");
      Retype(dialog, "ERemotePort", "abc");
      Click(dialog, "BOk");  // -> the remote port warning; the local port is taken all the same
      localAfterFailedApply = dialog->findChild<QLineEdit*>("ELocalPort")->text();
      openAfterWarning = dialog->isVisible();
      Retype(dialog, "ERemotePort", "10600");
      Retype(dialog, "ERemoteAddr", "192.168..10");
      Click(dialog, "BOk");  // -> the address warning
      Retype(dialog, "ERemoteAddr", " 127.0.0.1");
      Click(dialog, "BOk");
    });
    modal.Then(RecordAndAccept(localWarning));
    modal.Then(RecordAndAccept(remoteWarning));
    modal.Then(RecordAndAccept(addressWarning));
    gui->Window().findChild<QAction*>("LAN1")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);

    QCOMPARE(caption, QStringLiteral("LAN Setup"));
    QVERIFY(size.width() >= 263);
    QCOMPARE(size.height(), 247);
    QVERIFY(tcpAtShow);
    QVERIFY(!localEnabledInTcp);
    QVERIFY(localEnabledInUdp);
    QVERIFY(greyedInTcp);
    QCOMPARE(localWarning.text, QStringLiteral("Choose a Local Port <0-65535>"));
    QCOMPARE(localWarning.icon, int(QMessageBox::Warning));
    QCOMPARE(localWarning.buttons, 1);
    QCOMPARE(remoteWarning.text, QStringLiteral("Choose a Remote Port <0-65535>"));
    QCOMPARE(addressWarning.text, QStringLiteral("Remote IP address not Valid"));
    QCOMPARE(localAfterFailedApply, QStringLiteral("10100"));
    QVERIFY(openAfterWarning);

    QVERIFY(logic.Applied());
    QCOMPARE(logic.Mode(), ConnectionType::kUdp);
    QCOMPARE(logic.LocalPort(), 10100);
    QCOMPARE(logic.RemotePort(), 10600);
    QCOMPARE(logic.RemoteAddress(), std::string(" 127.0.0.1"));
    QVERIFY(gui->Program().Model().LanItem.Checked());
    QCOMPARE(modal.Unexpected(), 0);
  }

  void lanSetupCancelKeepsTheMenuAndTheChosenMode() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    LanSetup& logic = gui->Program().LanSetupLogic();
    ModalHandler modal;
    modal.Then([](QWidget* dialog) {
      Click(dialog, "RBUdp");
      Retype(dialog, "ERemoteAddr", "10.1.2.3");
      Click(dialog, "BCancel");
    });
    gui->Window().findChild<QAction*>("LAN1")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QVERIFY(!logic.Applied());
    QCOMPARE(logic.Mode(), ConnectionType::kUdp);
    QCOMPARE(logic.RemoteAddress(), std::string("192.168.0.10"));
    QVERIFY(!gui->Program().Model().LanItem.Checked());
    QVERIFY(gui->Program().Model().Com1Item.Checked());

    // The next showing displays what was typed and chosen.
    QString address;
    bool udp = false;
    modal.Then([&](QWidget* dialog) {
      address = dialog->findChild<QLineEdit*>("ERemoteAddr")->text();
      udp = dialog->findChild<QRadioButton*>("RBUdp")->isChecked();
      Click(dialog, "BCancel");
    });
    gui->Window().findChild<QAction*>("LAN1")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QCOMPARE(address, QStringLiteral("10.1.2.3"));
    QVERIFY(udp);
    QCOMPARE(modal.Unexpected(), 0);
  }

  void componentSelectionFollowsProgramMotherboard() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    ComponentSelection& logic = gui->Program().Model().ComponentChoice();
    ModalHandler modal;

    QStringList tabs;
    bool extHidden = false;
    bool offState = true;
    bool onState = false;
    bool promUnchecked = false;
    modal.Then([&](QWidget* dialog) {
      auto* pages = dialog->findChild<QTabWidget*>("PCCompSel");
      for (int i = 0; i < pages->count(); ++i) tabs << pages->tabText(i);
      extHidden = !pages->isTabVisible(1) && pages->currentIndex() == 0;
      auto* mcu = dialog->findChild<QCheckBox*>("CBMBMCU");
      auto* prom = dialog->findChild<QCheckBox*>("CBMBPROM1");
      Click(dialog, "CBMB");
      offState = mcu->isChecked() || prom->isChecked() || mcu->isEnabled() || prom->isEnabled();
      Click(dialog, "CBMB");
      onState = mcu->isChecked() && prom->isChecked() && mcu->isEnabled() && prom->isEnabled();
      Click(dialog, "CBMBPROM1");
      promUnchecked = !prom->isChecked();
      Click(dialog, "OKBtn");
    });
    gui->Window().findChild<QAction*>("MManual")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);

    QCOMPARE(tabs, (QStringList{"Motherboard", "Ext"}));
    QVERIFY(extHidden);
    QVERIFY(!offState);
    QVERIFY(onState);
    QVERIFY(promUnchecked);
    QVERIFY(logic.Motherboard.Checked());
    QVERIFY(logic.Mcu.Checked());
    QVERIFY(!logic.Prom1.Checked());
    QVERIFY(gui->Program().Model().ManualItem.Checked());
    QCOMPARE(modal.Unexpected(), 0);
  }

  void aboutBoxShowsTitleVersionAndIcon() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    ModalHandler modal;
    QString caption;
    QStringList labels;
    bool icon = false;
    modal.Then([&](QWidget* dialog) {
      caption = dialog->windowTitle();
      for (const char* name : {"LTitle", "LVersion", "LCompany"})
        labels << dialog->findChild<QLabel*>(name)->text();
      const QLabel* picture = dialog->findChild<QLabel*>("ProgramIcon");
      icon = !picture->pixmap().isNull() && picture->size() == QSize(41, 41);
      Click(dialog, "OKButton");
    });
    gui->Window().findChild<QAction*>("AboutUpdater")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QCOMPARE(caption, QStringLiteral("About Talvenor Orbex Updater"));
    QCOMPARE(labels, (QStringList{"Talvenor Orbex Updater", "Version : 1.20.0.0", "Copyright : Talvenor"}));
    QVERIFY(icon);
    QCOMPARE(modal.Unexpected(), 0);
  }
};

ORBEX_GUI_TEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
