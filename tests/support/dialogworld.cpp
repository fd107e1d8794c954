// SPDX-License-Identifier: MIT
#include "dialogworld.h"

#include "btagent.h"
#include "btpairingstatus.h"

#include <QCoreApplication>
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
    if (!QTest::qWaitFor([this] { return agent()->isRegistered(); }, 10000))
        return failed("the program's agent did not register with the simulation");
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
    auto *status = dialog ? dialog->findChild<BtPairingStatus *>() : nullptr;
    if (!status)
        return failed("the dialog has no copy of BlueZ's objects");
    if (!QTest::qWaitFor([status] { return status->isFilled(); }, 10000))
        return failed("the dialog's copy of BlueZ's objects was not filled");
    QCoreApplication::sendPostedEvents();
    return true;
}

BtAgent *DialogWorld::agent() const
{
    return dialog->findChild<BtAgent *>();
}

QListWidget *DialogWorld::available() const
{
    return dialog->findChild<QListWidget *>(QStringLiteral("list"));
}

QListWidget *DialogWorld::paired() const
{
    return dialog->findChild<QListWidget *>(QStringLiteral("pairedList"));
}
