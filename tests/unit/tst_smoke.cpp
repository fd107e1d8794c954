/*
 * Runs two paths from end to end: a passkey prompt sent by a scripted tool must come out of the
 * bridge as a signal and the answer go back as input, and a simulated device must reach an agent
 * while the dialog exists.
 */
#include "bluezsim.h"
#include "btProcess.h"
#include "btscannerdialog.h"
#include "logcapture.h"
#include "scriptedtool.h"

#include <QSignalSpy>
#include <QtTest/QTest>

class tst_Smoke : public QObject
{
    Q_OBJECT
private slots:
    void scriptedPasskey()
    {
        LogCapture log;
        ScriptedTool tool;
        BtProcess bridge(nullptr, ScriptedTool::program());
        QVERIFY(tool.waitReady());
        QSignalSpy spy(&bridge, SIGNAL(confirmPasskey(QString)));
        // The carriage return and colour escapes around the prompt must not end up in the signal.
        tool.send("\r\x1b[1;39m[agent] Confirm passkey 123456 (yes/no): \x1b[0m");
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("123456"));
        bridge.processReponse(true);
        QVERIFY(tool.waitForInput("yes\n"));
        qInfo() << log.messages();
    }
    void realToolPairs()
    {
        BluezSim sim;
        QVERIFY(sim.start());
        sim.addDevice("11:22:33:44:55:66", "My Phone");
        BtScannerDialog dialog;
        QVERIFY(sim.waitForAgent());
        qInfo() << sim.agentReplies();
    }
};

QTEST_MAIN(tst_Smoke)
#include "tst_smoke.moc"
