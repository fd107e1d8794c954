// SPDX-License-Identifier: MIT
#ifndef DIALOGWORLD_H
#define DIALOGWORLD_H

#include "bluezsim.h"
#include "btagentquestions.h"
#include "btProcess.h"
#include "btscannerdialog.h"
#include "bttoolrestart.h"
#include "scriptedtool.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class QListWidget;

// The running program in a world of its own: a fresh simulated bluetoothd
// (hci0 and the test's devices), the dialog with the tool of the test's
// choice, shown, and the program's agent registered with the simulation.
// Destroyed in reverse: the dialog, then the stand-in tool, then the
// simulation.
//
// Each step says whether it worked and, where it did not, which part failed
// (on stderr), so a test checks it with QVERIFY.
struct DialogWorld {
    using Devices = QList<QPair<QString, QString>>; // address, name

    BluezSim sim;
    // Made by build() when the tool is ScriptedTool::program().
    std::unique_ptr<ScriptedTool> tool;
    std::unique_ptr<BtScannerDialog> dialog;

    // Starts the simulation with hci0 under this alias (none for a null
    // alias) and these devices, neither paired nor connected.
    bool startBluez(const Devices &devices = {}, const QString &alias = QStringLiteral("kestrune-test"));
    // Builds the dialog, not yet shown. With ScriptedTool::program() the
    // stand-in is prepared first.
    void build(const QString &toolProgram = QString::fromLatin1(BtProcess::defaultProgram),
               int questionTimeoutMs = BtAgentQuestions::defaultTimeoutMs,
               const BtToolRestartTiming &toolRestartTiming = BtToolRestartTiming());
    // Shows the dialog built and waits for its window, for the stand-in tool
    // to be running (where there is one) and for the program's agent to be
    // BlueZ's default agent.
    bool show();
    // build() and show().
    bool open(const QString &toolProgram = QString::fromLatin1(BtProcess::defaultProgram),
              int questionTimeoutMs = BtAgentQuestions::defaultTimeoutMs,
              const BtToolRestartTiming &toolRestartTiming = BtToolRestartTiming());
    // startBluez() and open().
    bool start(const Devices &devices = {},
               const QString &toolProgram = QString::fromLatin1(BtProcess::defaultProgram),
               int questionTimeoutMs = BtAgentQuestions::defaultTimeoutMs);
    // Waits until the window shows an adapter it can use (its picture of
    // BlueZ is filled by then) and lists every device BlueZ holds as paired
    // on hci0, then delivers what that has queued.
    bool waitForPairingStatus();

    // Whether BlueZ (the simulation's AgentManager) holds the program's agent,
    // on this process's system-bus connection, as its default agent.
    bool agentIsDefault() const;
    QListWidget *available() const; // "list"
    QListWidget *paired() const;    // "pairedList"
};

#endif // DIALOGWORLD_H
