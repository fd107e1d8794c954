// SPDX-License-Identifier: MIT
#ifndef SCRIPTEDTOOL_H
#define SCRIPTEDTOOL_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Drives tests/support/scripted-tool, the stand-in for bluetoothctl: the test
// decides exactly which bytes the "tool" prints and when, and reads back what
// was written to its standard input. Construct it before the object that
// starts the tool: it puts its two paths into the environment.
class ScriptedTool
{
public:
    ScriptedTool();
    ~ScriptedTool();

    static QString program();

    // Waits until the started tool has opened its control channel.
    bool waitReady(int timeoutMs = 10000) const;
    // The tool prints these bytes in one write.
    void send(const QByteArray &chunk);
    // The tool ends with this exit code.
    void exit(int code);

    QByteArray input() const;
    bool waitForInput(const QByteArray &expected, int timeoutMs = 5000) const;

private:
    QTemporaryDir m_dir;
    int m_control = -1;
};

#endif // SCRIPTEDTOOL_H
