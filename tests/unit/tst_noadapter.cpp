#include "btscannerdialog.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest/QTest>

// A machine without BlueZ: no org.bluez on the system bus at all. Qt
// Bluetooth decides once per process whether BlueZ is there, so this needs an
// executable of its own.
class tst_NoAdapter : public QObject
{
    Q_OBJECT

    static QCheckBox *box(QObject *dialog, const char *name)
    {
        return dialog->findChild<QCheckBox *>(QLatin1String(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS"),
                 "run through tests/integration/private-bus");
        QVERIFY(QDBusConnection::systemBus().isConnected());
        QVERIFY(!QDBusConnection::systemBus().interface()->isServiceRegistered(QStringLiteral("org.bluez")));
    }

    void windowShowsPoweredOff()
    {
        BtScannerDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QCheckBox *power = box(&dialog, "power");
        QCheckBox *discoverable = box(&dialog, "discoverable");
        QPushButton *scan = dialog.findChild<QPushButton *>(QStringLiteral("scan"));
        QVERIFY(power && discoverable && scan);
        QVERIFY(!power->isChecked());
        QVERIFY(power->isEnabled());
        QVERIFY(!discoverable->isChecked());
        QVERIFY(!discoverable->isEnabled());
        QVERIFY(!scan->isEnabled());
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("devicename"))->text(),
                 QStringLiteral("Local Bluetooth Device name:  "));

        // Switching power on reaches no adapter and so no report: the box keeps
        // what the click gave it, and nothing else comes on.
        QStyleOptionButton option;
        option.initFrom(power);
        QTest::mouseClick(power, Qt::LeftButton, {},
                          power->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, power).center());
        QVERIFY(power->isChecked());
        QVERIFY(!discoverable->isEnabled());
        QVERIFY(!scan->isEnabled());
        QVERIFY(dialog.isVisible());
    }
};

QTEST_MAIN(tst_NoAdapter)
#include "tst_noadapter.moc"
