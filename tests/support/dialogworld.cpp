// SPDX-License-Identifier: MIT
#include "dialogworld.h"

#include "btagent.h"
#include "widgetdriver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QLabel>
#include <QListWidget>
#include <QtTest/QTest>

namespace {

bool failed(const char *what)
{
    qWarning("DialogWorld: %s", what);
    return false;
}

} // namespace

bool DialogWorld::startBluez(const Devices &devices, const QString &alias)
{
    if (!sim.start(alias))
        return failed("the simulated bluetoothd did not start");
    for (const auto &device : devices)
        sim.addDevice(device.first, device.second);
    return true;
}

void DialogWorld::build(const QString &toolProgram, int questionTimeoutMs, const BtToolRestartTiming &toolRestartTiming)
{
    if (toolProgram == ScriptedTool::program())
        tool.reset(new ScriptedTool);
    dialog.reset(new BtScannerDialog(nullptr, toolProgram, questionTimeoutMs, toolRestartTiming));
}

bool DialogWorld::show()
{
    if (!dialog)
        return failed("show() before build()");
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        return failed("the dialog's window was not exposed");
    if (tool && !tool->waitReady())
        return failed("the stand-in tool did not start");
    if (!QTest::qWaitFor([this] { return agentIsDefault(); }, 10000))
        return failed("the program's agent did not register with the simulation");
    // The simulation answered the agent's last call before it answered the
    // look just made: the agent learns of its registration here.
    QCoreApplication::sendPostedEvents();
    // The window's first look at BlueZ's adapter, made on the Bluetooth
    // thread, is back once the name line says something: the adapter's name,
    // or why there is none.
    auto *name = dialog->findChild<QLabel *>(QStringLiteral("devicename"));
    if (!name || !QTest::qWaitFor([name] { return !name->text().isEmpty(); }, 10000))
        return failed("the window showed no adapter state");
    return true;
}

bool DialogWorld::open(const QString &toolProgram, int questionTimeoutMs, const BtToolRestartTiming &toolRestartTiming)
{
    build(toolProgram, questionTimeoutMs, toolRestartTiming);
    return show();
}

bool DialogWorld::start(const Devices &devices, const QString &toolProgram, int questionTimeoutMs)
{
    return startBluez(devices) && open(toolProgram, questionTimeoutMs);
}

bool DialogWorld::waitForPairingStatus()
{
    if (!dialog)
        return failed("waitForPairingStatus() before build()");
    // The window asks Qt's adapter object only once its picture of BlueZ
    // holds an adapter; a switch that can be used means that look is back.
    if (!waitForAdapter(dialog.get()))
        return failed("the window showed no adapter it can use");
    QCoreApplication::sendPostedEvents();
    const auto pairedListed = [this] {
        for (const BluezSim::Known &device : BluezSim::knownDevices()) {
            if (device.paired && paired()->findItems(device.address + QLatin1Char(' '), Qt::MatchStartsWith).isEmpty())
                return false;
        }
        return true;
    };
    if (!QTest::qWaitFor(pairedListed, 10000))
        return failed("the paired devices BlueZ holds were not all listed");
    QCoreApplication::sendPostedEvents();
    return true;
}

bool DialogWorld::agentIsDefault() const
{
    const QString ours = QDBusConnection::systemBus().baseService() + QLatin1Char(' ')
                         + QLatin1String(BtAgent::objectPath) + QLatin1Char(' ');
    const QStringList agents = sim.agents();
    return !agents.isEmpty() && agents.first().startsWith(ours);
}

QListWidget *DialogWorld::available() const
{
    return dialog->findChild<QListWidget *>(QStringLiteral("list"));
}

QListWidget *DialogWorld::paired() const
{
    return dialog->findChild<QListWidget *>(QStringLiteral("pairedList"));
}
