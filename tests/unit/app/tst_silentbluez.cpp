// SPDX-License-Identifier: MIT
// Start-up with a bluetoothd that holds its bus name and answers nothing:
// the window shows and takes input at once, says nothing it does not know,
// and goes when asked.
#include "btavailability.h"
#include "btscannerdialog.h"
#include "scriptedtool.h"
#include "silentbluez.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <memory>

class tst_SilentBluez : public QObject
{
    Q_OBJECT

private slots:
    void windowAnswersWhileBluezIsSilent()
    {
        SilentBluez silent;
        QVERIFY(silent.start());
        ScriptedTool tool;
        auto dialog = std::make_unique<BtScannerDialog>(nullptr, ScriptedTool::program());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

        // The program has asked bluetoothd for its objects and not waited.
        QTRY_VERIFY(silent.held().contains(QStringLiteral("GetManagedObjects")));
        auto *name = dialog->findChild<QLabel *>(QStringLiteral("devicename"));
        auto *power = dialog->findChild<QCheckBox *>(QStringLiteral("power"));
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("list"));
        auto *clear = dialog->findChild<QPushButton *>(QStringLiteral("clear"));
        auto *quit = dialog->findChild<QPushButton *>(QStringLiteral("quit"));
        QVERIFY(name && power && list && clear && quit);
        // Not known yet: neither an adapter nor its absence is claimed, and
        // no switch is offered. (A start that waited for the answer would
        // have given up by now and say there is no adapter.)
        QCOMPARE(name->text(), QString());
        QVERIFY(!power->isEnabled());

        // Input is taken meanwhile.
        list->addItem(QStringLiteral("00:11:22:33:44:55 earlier find"));
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(list->count(), 0);
        QSignalSpy accepted(dialog.get(), SIGNAL(accepted()));
        QTest::mouseClick(quit, Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        dialog.reset();
    }
};

QTEST_MAIN(tst_SilentBluez)
#include "tst_silentbluez.moc"
