// SPDX-License-Identifier: MIT
// The agent takes who bluetoothd is and what it holds from the model of
// BlueZ: requests are described from it without asking BlueZ again, and
// its changes (a device paired or gone, bluetoothd restarted) reach the
// agent's receivers.
#include "bluezsim.h"
#include "btagent.h"
#include "btagentrequest.h"
#include "btbluezmodel.h"

#include <QSignalSpy>
#include <QStringList>
#include <QtTest/QTest>

namespace {

const QString phone = QStringLiteral("11:22:33:44:55:66");

// Takes every request, as the window's questions do, and notes what the
// agent tells of it.
struct Receiver : QObject {
    QStringList seen;
    explicit Receiver(BtAgent &agent)
    {
        connect(&agent, &BtAgent::requestArrived, this, [this](BtAgentRequest *request) {
            request->setParent(this);
            seen << QStringLiteral("asked ") + BtAgentRequest::kindName(request->kind()) + QLatin1Char(' ')
                    + request->devicePath();
        });
        connect(&agent, &BtAgent::deviceDescribed, this,
                [this](BtAgentRequest *, const QString &name, const QString &address, bool paired, bool trusted) {
                    seen << QStringLiteral("described \"%1\" %2%3%4")
                                .arg(name, address, paired ? QStringLiteral(" paired") : QString(),
                                     trusted ? QStringLiteral(" trusted") : QString());
                });
        connect(&agent, &BtAgent::unknownDevice, this, [this](BtAgentRequest *) { seen << QStringLiteral("unknown"); });
        connect(&agent, &BtAgent::deviceGone, this, [this](const QString &path) { seen << "gone " + path; });
        connect(&agent, &BtAgent::devicePaired, this, [this](const QString &path) { seen << "paired " + path; });
    }
};

} // namespace

class tst_BtAgent : public QObject
{
    Q_OBJECT

private slots:
    void describesFromTheModel()
    {
        BluezSim sim;
        QVERIFY(sim.start());
        sim.addDevice(phone, QStringLiteral("Phone"));
        sim.setDeviceProperties(phone, {{QStringLiteral("Trusted"), true}});
        BtBluezModel model;
        BtAgent agent(&model);
        Receiver receiver(agent);
        agent.start();
        QVERIFY(sim.waitForAgent());
        QTRY_VERIFY(agent.isRegistered());

        sim.askConfirmation(phone);
        const QString path = BluezSim::devicePath(phone);
        QTRY_COMPARE(receiver.seen, (QStringList{"asked RequestConfirmation " + path,
                                                 "described \"Phone\" " + phone + " trusted"}));
        // Read from the model: BlueZ was not asked about the device again.
        for (const QString &call : sim.callLog())
            QVERIFY2(!call.contains(QLatin1String("GetAll")), qPrintable(call));
    }

    void followsTheModel()
    {
        BluezSim sim;
        QVERIFY(sim.start());
        sim.addDevice(phone, QStringLiteral("Phone"));
        BtBluezModel model;
        BtAgent agent(&model);
        Receiver receiver(agent);
        QSignalSpy voided(&agent, &BtAgent::requestsVoid);
        agent.start();
        QVERIFY(sim.waitForAgent());
        QTRY_VERIFY(agent.isRegistered());

        sim.pairDevice(phone);
        sim.removeDevice(phone);
        sim.removeAdapter(QString::fromLatin1(BluezSim::defaultAdapter));
        const QString path = BluezSim::devicePath(phone);
        QTRY_COMPARE(receiver.seen, (QStringList{"paired " + path, "gone " + path, "gone /org/bluez/hci0"}));

        // bluetoothd restarted: whatever it had asked is void, and the agent
        // registers with the new one.
        const int voidedBefore = voided.count();
        sim.stop();
        QTRY_VERIFY(!agent.isRegistered());
        QVERIFY(voided.count() > voidedBefore);
        QVERIFY(sim.start());
        QVERIFY(sim.waitForAgent());
        QTRY_VERIFY(agent.isRegistered());
        QCOMPARE(sim.defaultAgent(), QString::fromLatin1(BtAgent::objectPath));
    }
};

QTEST_GUILESS_MAIN(tst_BtAgent)
#include "tst_btagent.moc"
