// SPDX-License-Identifier: MIT
#include "bttoolrestart.h"

#include "bttoollogging.h"

#include <csignal>
#include <QDebug>
#include <QTimer>

namespace {
// Set from a stop signal's handler.
volatile sig_atomic_t s_processStopping = 0;

QString pauseText(int ms)
{
    if (ms == 0)
        return QStringLiteral("now");
    if (ms % 1000 == 0)
        return QStringLiteral("in %1 s").arg(ms / 1000);
    return QStringLiteral("in %1 ms").arg(ms);
}
} // namespace

BtToolRestart::BtToolRestart(QProcess *process, std::function<void()> start, QObject *parent,
                             const BtToolRestartTiming &timing)
    : QObject(parent), m_process(process), m_start(std::move(start)), m_timing(timing), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(restart()));
    connect(m_process, SIGNAL(started()), this, SLOT(processStarted()));
    connect(m_process, SIGNAL(finished(int,QProcess::ExitStatus)),
            this, SLOT(processFinished(int,QProcess::ExitStatus)));
    connect(m_process, SIGNAL(errorOccurred(QProcess::ProcessError)),
            this, SLOT(processError(QProcess::ProcessError)));
}

int BtToolRestart::pauseMs(int endsInARow) const
{
    if (endsInARow <= 0)
        return 0;
    qint64 pause = m_timing.firstPauseMs;
    for (int i = 1; i < endsInARow && pause < m_timing.longestPauseMs; ++i)
        pause *= 2;
    return int(qMin<qint64>(pause, m_timing.longestPauseMs));
}

void BtToolRestart::stop()
{
    m_stopped = true;
    m_timer->stop();
}

void BtToolRestart::noteProcessStopping()
{
    s_processStopping = 1;
}

bool BtToolRestart::isPending() const
{
    return m_timer->isActive();
}

void BtToolRestart::processStarted()
{
    m_run.start();
}

void BtToolRestart::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (exitStatus == QProcess::CrashExit)
        schedule(QStringLiteral("was ended by signal %1").arg(exitCode));
    else
        schedule(QStringLiteral("ended with exit status %1").arg(exitCode));
}

void BtToolRestart::processError(QProcess::ProcessError error)
{
    // A tool that ran reports its end through finished(); only a start that
    // failed has nothing else to say.
    if (error == QProcess::FailedToStart)
        schedule(QStringLiteral("could not be started (%1)").arg(m_process->errorString()));
}

void BtToolRestart::schedule(const QString &how)
{
    // systemd stops a service by signalling its whole process group: the
    // tool may die of the same SIGTERM, and its end may be seen before the
    // program's own stop request is handled.
    if (m_stopped || s_processStopping)
        return;
    if (m_run.isValid() && m_run.elapsed() >= m_timing.steadyRunMs)
        m_endsInARow = 0;
    m_run.invalidate();
    const int pause = pauseMs(m_endsInARow);
    ++m_endsInARow;
    qCWarning(lcTool, "%s", qPrintable(QStringLiteral("%1 %2; starting it again %3")
                                           .arg(m_process->program(), how, pauseText(pause))));
    // Even "at once" waits for the process object to finish reporting the
    // end before it is started again.
    m_timer->start(pause);
}

void BtToolRestart::restart()
{
    if (m_stopped || s_processStopping)
        return;
    m_start();
}
