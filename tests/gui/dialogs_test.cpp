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

// In milliseconds. The waits poll and go on as soon as their condition holds, so only a failing
// test spends the full ten seconds.
constexpr int kWait = 10000;

// The background an edit box shows while enabled.
QColor BoxColourOf(QWidget* dialog, const char* name) {
  // Names the Active group outright, so two calls differ only when the box's own palette was
  // changed, not because Qt switched to its Disabled group.
  return dialog->findChild<QLineEdit*>(name)->palette().color(QPalette::Active, QPalette::Base);
}

}  // namespace

// Each test queues handlers for the coming dialogs, triggers the menu action that opens the first,
// and waits for the queue to empty. The handlers only record into locals and the slot does the
// checking, because a failed QVERIFY or QCOMPARE returns just from the function it stands in,
// which inside a lambda would let the test run on.
class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void LanSetupApplyWithWarnings() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    LanSetup& logic = gui->Program().LanSetupLogic();
    ModalHandler modal;

    SeenBox local_warning;
    SeenBox remote_warning;
    SeenBox address_warning;
    QString caption;
    QSize size;
    // These flags start at the opposite of what is expected below, so a handler that never ran
    // cannot pass for a good result.
    bool tcp_at_show = false;
    bool local_enabled_in_tcp = true;
    bool local_enabled_in_udp = false;
    bool greyed_in_tcp = false;
    QString local_after_failed_apply;
    bool open_after_warning = false;
    modal.Then([&](QWidget* dialog) {
      caption = dialog->windowTitle();
      size = dialog->size();
      tcp_at_show = dialog->findChild<QRadioButton*>("tcpButton")->isChecked();
      local_enabled_in_tcp = dialog->findChild<QLineEdit*>("localPortBox")->isEnabled();
      // Has to be read before the click on UDP, which enables the box and changes its background.
      const QColor tcp_colour = BoxColourOf(dialog, "localPortBox");
      Click(dialog, "udpButton");
      local_enabled_in_udp = dialog->findChild<QLineEdit*>("localPortBox")->isEnabled();
      greyed_in_tcp = tcp_colour != BoxColourOf(dialog, "localPortBox");

      // One above the highest port, 65535.
      Retype(dialog, "localPortBox", "65536");
      Click(dialog, "applyButton");  // -> the local port warning
      // A dollar sign marks a hexadecimal port: 2774 is 2*4096 + 7*256 + 7*16 + 4 = 10100, the
      // decimal number the box and the logic are later expected to hold.
      Retype(dialog, "localPortBox", "$2774");
      Retype(dialog, "remotePortBox", "abc");
      Click(dialog, "applyButton");  // -> the remote port warning; the local port is taken all the same
      local_after_failed_apply = dialog->findChild<QLineEdit*>("localPortBox")->text();
      open_after_warning = dialog->isVisible();
      Retype(dialog, "remotePortBox", "10600");
      // The third part of the address is empty, which must be refused; the leading blank in the
      // next try is accepted and kept as typed.
      Retype(dialog, "remoteAddressBox", "192.168..10");
      Click(dialog, "applyButton");  // -> the address warning
      Retype(dialog, "remoteAddressBox", " 127.0.0.1");
      Click(dialog, "applyButton");
    });
    // Queued in the order the clicks on Apply raise them: local port, remote port, address. A
    // changed order of checks in the dialog would put the wrong text in each box.
    modal.Then(RecordAndAccept(local_warning));
    modal.Then(RecordAndAccept(remote_warning));
    modal.Then(RecordAndAccept(address_warning));
    gui->Window().findChild<QAction*>("lanItem")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);

    QCOMPARE(caption, QStringLiteral("LAN Setup"));
    QVERIFY(size.width() >= 263);
    QCOMPARE(size.height(), 247);
    QVERIFY(tcp_at_show);
    QVERIFY(!local_enabled_in_tcp);
    QVERIFY(local_enabled_in_udp);
    QVERIFY(greyed_in_tcp);
    QCOMPARE(local_warning.text, QStringLiteral("Choose a Local Port <0-65535>"));
    QCOMPARE(local_warning.icon, int(QMessageBox::Warning));
    QCOMPARE(local_warning.buttons, 1);
    QCOMPARE(remote_warning.text, QStringLiteral("Choose a Remote Port <0-65535>"));
    QCOMPARE(address_warning.text, QStringLiteral("Remote IP address not Valid"));
    QCOMPARE(local_after_failed_apply, QStringLiteral("10100"));
    QVERIFY(open_after_warning);

    QVERIFY(logic.Applied());
    QCOMPARE(logic.Mode(), ConnectionType::kUdp);
    QCOMPARE(logic.LocalPort(), 10100);
    QCOMPARE(logic.RemotePort(), 10600);
    QCOMPARE(logic.RemoteAddress(), std::string(" 127.0.0.1"));
    QVERIFY(gui->Program().Model().lan_item.Checked());
    QCOMPARE(modal.Unexpected(), 0);
  }

  // Mode and address are taken at different moments: the radio button sets the mode at once, while
  // a typed address reaches the logic only through Apply. After Cancel the logic therefore holds
  // UDP with the old address, and COM1 stays the checked connection.
  void LanSetupCancelKeepsTheMenuAndTheChosenMode() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    LanSetup& logic = gui->Program().LanSetupLogic();
    ModalHandler modal;
    modal.Then([](QWidget* dialog) {
      Click(dialog, "udpButton");
      Retype(dialog, "remoteAddressBox", "10.1.2.3");
      Click(dialog, "cancelButton");
    });
    gui->Window().findChild<QAction*>("lanItem")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QVERIFY(!logic.Applied());
    QCOMPARE(logic.Mode(), ConnectionType::kUdp);
    QCOMPARE(logic.RemoteAddress(), std::string("192.168.0.10"));
    QVERIFY(!gui->Program().Model().lan_item.Checked());
    QVERIFY(gui->Program().Model().com1_item.Checked());

    // The next showing displays what was typed and chosen.
    QString address;
    bool udp = false;
    modal.Then([&](QWidget* dialog) {
      address = dialog->findChild<QLineEdit*>("remoteAddressBox")->text();
      udp = dialog->findChild<QRadioButton*>("udpButton")->isChecked();
      Click(dialog, "cancelButton");
    });
    gui->Window().findChild<QAction*>("lanItem")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QCOMPARE(address, QStringLiteral("10.1.2.3"));
    QVERIFY(udp);
    QCOMPARE(modal.Unexpected(), 0);
  }

  void ComponentSelectionFollowsProgramMotherboard() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    ComponentSelection& logic = gui->Program().Model().ComponentChoice();
    ModalHandler modal;

    QStringList tabs;
    bool ext_hidden = false;
    bool off_state = true;
    bool on_state = false;
    bool prom_unchecked = false;
    modal.Then([&](QWidget* dialog) {
      auto* pages = dialog->findChild<QTabWidget*>("pages");
      for (int i = 0; i < pages->count(); ++i) tabs << pages->tabText(i);
      // A hidden tab still counts in count() and keeps its index, so Ext is listed among the tabs
      // and tested here as page 1.
      ext_hidden = !pages->isTabVisible(1) && pages->currentIndex() == 0;
      auto* mcu = dialog->findChild<QCheckBox*>("mcuBox");
      auto* prom = dialog->findChild<QCheckBox*>("prom1Box");
      Click(dialog, "motherboardBox");
      // Joined with "or", so one box left ticked or enabled is enough to fail; the state after the
      // second click uses "and" for the same strictness.
      off_state = mcu->isChecked() || prom->isChecked() || mcu->isEnabled() || prom->isEnabled();
      Click(dialog, "motherboardBox");
      on_state = mcu->isChecked() && prom->isChecked() && mcu->isEnabled() && prom->isEnabled();
      // Comes after the motherboard box is ticked again, since that ticks both component boxes and
      // would undo an earlier choice.
      Click(dialog, "prom1Box");
      prom_unchecked = !prom->isChecked();
      Click(dialog, "okButton");
    });
    gui->Window().findChild<QAction*>("manualItem")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);

    // The inner parentheses keep the preprocessor from splitting the braced list at its comma into
    // further macro arguments.
    QCOMPARE(tabs, (QStringList{"Motherboard", "Ext"}));
    QVERIFY(ext_hidden);
    QVERIFY(!off_state);
    QVERIFY(on_state);
    QVERIFY(prom_unchecked);
    QVERIFY(logic.motherboard.Checked());
    QVERIFY(logic.mcu.Checked());
    QVERIFY(!logic.prom1.Checked());
    QVERIFY(gui->Program().Model().manual_item.Checked());
    QCOMPARE(modal.Unexpected(), 0);
  }

  void AboutBoxShowsTitleVersionAndIcon() {
    BaseFolder base;
    auto gui = OpenWindow(base);
    ModalHandler modal;
    QString caption;
    QStringList labels;
    bool icon = false;
    modal.Then([&](QWidget* dialog) {
      caption = dialog->windowTitle();
      // The order of the names fixes the indexes used below: the first three labels are compared
      // exactly, the fourth holds a path that depends on the machine and is checked by its two
      // ends.
      for (const char* name : {"titleLabel", "versionLabel", "companyLabel", "runLogLabel"})
        labels << dialog->findChild<QLabel*>(name)->text();
      const QLabel* picture = dialog->findChild<QLabel*>("programIcon");
      icon = !picture->pixmap().isNull() && picture->size() == QSize(41, 41);
      Click(dialog, "okButton");
    });
    gui->Window().findChild<QAction*>("aboutItem")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(modal.Waiting() == 0, kWait);
    QCOMPARE(caption, QStringLiteral("About Talvenor Orbex Updater"));
    QCOMPARE(labels.mid(0, 3),
             (QStringList{"Talvenor Orbex Updater", "Version : 1.20.0.0", "Copyright : Talvenor"}));
    // The test program logs under its own state folder.
    QVERIFY2(labels[3].startsWith("Run log : ") && labels[3].endsWith("/orbex-updater/runs.log"),
             qPrintable(labels[3]));
    QVERIFY(icon);
    QCOMPARE(modal.Unexpected(), 0);
  }
};

// The class has Q_OBJECT in a source file, so the moc output must be included after it; without
// that include the meta-object that lists the test slots would be undefined at link time.
ORBEX_GUI_TEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
