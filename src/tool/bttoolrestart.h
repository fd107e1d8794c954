// SPDX-License-Identifier: MIT
#ifndef BTTOOLRESTART_H
#define BTTOOLRESTART_H

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>

#include <functional>

class QTimer;

// The pause before the first delayed restart, the longest pause, and how long
// a run must last to count as healthy; the program runs with these defaults.
struct BtToolRestartTiming {
    int firstPauseMs = 1000;
    int longestPauseMs = 30000;
    int steadyRunMs = 30000;
};

// Starts the control tool again whenever it ends on its own (killed, crashed,
// exited, or could not be started at all). The first restart comes at once;
// while the tool keeps dying the pause doubles from one second up to thirty,
// so a tool that cannot run costs one attempt every thirty seconds, not a
// busy loop. A run that lasted long enough counts as healthy and the next end
// is answered at once again. Each restart is a warning in the log with the
// way the tool ended.
class BtToolRestart : public QObject
{
    Q_OBJECT
public:
    // start() is called for every new run of the tool.
    BtToolRestart(QProcess *process, std::function<void()> start, QObject *parent,
                  const BtToolRestartTiming &timing = BtToolRestartTiming());

    // A deliberate stop: nothing is started again from now on.
    void stop();
    // The whole program is being stopped (SIGTERM and the like): no tool is
    // started again. Safe to call from a signal handler.
    static void noteProcessStopping();
    // A restart is waiting for its pause to run out.
    bool isPending() const;

    // The pause before the restart that follows the given number of ends
    // in a row (0: at once).
    int pauseMs(int endsInARow) const;

private slots:
    void processStarted();
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void processError(QProcess::ProcessError error);
    void restart();

private:
    void schedule(const QString &how);

    QProcess *m_process;
    std::function<void()> m_start;
    const BtToolRestartTiming m_timing;
    QTimer *m_timer;
    QElapsedTimer m_run;
    int m_endsInARow = 0;
    bool m_stopped = false;
};

#endif // BTTOOLRESTART_H
