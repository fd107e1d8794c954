// SPDX-License-Identifier: MIT
#ifndef BTPROCESS_H
#define BTPROCESS_H

#include "btcodemask.h"
#include "bttoolrestart.h"

#include <QObject>
#include <QString>

class QProcess;

// Runs bluetoothctl as a child process for the whole life of the object,
// logs everything it prints (pairing codes masked) and writes the
// connect/disconnect commands to it. The tool runs without an agent of its
// own: the program's agent (BtAgent) answers BlueZ.
class BtProcess : public QObject
{
    Q_OBJECT
public:
    static const char defaultProgram[];

    enum FirstStart { StartAtOnce, StartLater };

    // The tool is started again as restartTiming says whenever it ends on
    // its own. Made with StartLater, it first starts at start().
    explicit BtProcess(QObject *parent,
                       const QString &program = QString::fromLatin1(defaultProgram),
                       const BtToolRestartTiming &restartTiming = BtToolRestartTiming(),
                       FirstStart firstStart = StartAtOnce);
    ~BtProcess() override;

    void connectDevice(QString address);
    void disconnectDevice(QString address);

    // A pairing code as it may appear in the log: one asterisk per character.
    static QString masked(const QString &code);

    // The first start of a tool made with StartLater; nothing otherwise.
    void start();

    // The tool runs (or is being started) and takes commands. False while
    // it is down between an unexpected end and its restart, or before its
    // first start.
    bool toolAvailable() const;

    // Idle on BlueZ 5, where the program is the agent: the tool runs
    // without one, prints no prompt of its own to raise confirmPasskey for
    // and holds no request that processReponse() could answer (nothing calls
    // it; it still writes its answer line if called). readyReadStandardOutput()
    // is connected to nothing (readyRead() reads the output) and drains the
    // output only when invoked. They stay for the bridge's interface and its
    // meta-object's order.
    void processReponse(bool isAccept);

signals:
    void confirmPasskey(QString);

public slots:
    void readyReadStandardOutput();
    void readResult(int exitCode);
    void readyRead();

protected:
    // Takes over a process object that the caller has prepared and starts
    // nothing: the reader then runs on whatever that object delivers, with
    // no child behind it (the fuzzer feeds it this way).
    BtProcess(QProcess *process, QObject *parent);

private:
    void startTool();
    void stopTool();
    void attach();
    void write(const char *text);

    QProcess *btBackupProcess;
    QString m_program;
    BtToolRestart *m_restart = nullptr;
    BtCodeMask m_mask;
    bool m_started = false;
};

#endif // BTPROCESS_H
