// SPDX-License-Identifier: MIT
#include "btstopsignals.h"

#include "bttoolrestart.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Carries stop signals from a signal handler into the Qt event loop through a pipe. The handler
// writes the signal's number to one end; a socket notifier on the other end runs readPipe(), which
// emits stopRequested() for each byte. The pipe and the saved handlers are shared by the whole
// process, so only one BtStopSignals may exist at a time.
const int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

int s_pipe[2] = {-1, -1};
struct sigaction s_previous[sizeof(stopSignals) / sizeof(stopSignals[0])];

extern "C" void onStopSignal(int signalNumber)
{
    // The handler can interrupt code that is about to look at errno, and write() may change it.
    const int saved = errno;
    // Seen by the tool's restarts before the event loop hears of the signal.
    BtToolRestart::noteProcessStopping();
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a stop request; dropping this one loses nothing.
    if (s_pipe[1] >= 0) {
        const ssize_t written = ::write(s_pipe[1], &byte, 1);
        (void)written;
    }
    errno = saved;
}

} // namespace

BtStopSignals::BtStopSignals(QObject *parent)
    : QObject(parent)
{
    // Close-on-exec: bluetoothctl must not inherit either end.
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("BtStopSignals: no pipe for the stop signals: %s", strerror(errno));
        // With no pipe the signals keep the handling they had, and -1 tells the destructor that
        // there is nothing to undo.
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, SIGNAL(activated(int)), this, SLOT(readPipe()));

    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are resumed where the system allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < sizeof(stopSignals) / sizeof(stopSignals[0]); ++i)
        sigaction(stopSignals[i], &action, &s_previous[i]);
}

BtStopSignals::~BtStopSignals()
{
    if (s_pipe[0] < 0)
        return;
    // The old handlers return before the pipe closes; otherwise a late signal could write to a
    // closed or reused descriptor.
    for (size_t i = 0; i < sizeof(stopSignals) / sizeof(stopSignals[0]); ++i)
        sigaction(stopSignals[i], &s_previous[i], nullptr);
    // The notifier has to go while its descriptor is still open.
    delete m_notifier;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

const char *BtStopSignals::name(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    }
    return "an unknown signal";
}

void BtStopSignals::readPipe()
{
    unsigned char byte = 0;
    // Empties the pipe in one go. Its end is non-blocking, so the read fails once nothing is left
    // and the loop ends instead of holding up the GUI thread.
    while (::read(s_pipe[0], &byte, 1) == 1) {
        if (!m_logged) {
            m_logged = true;
            qInfo("Stopping: %s received", name(byte));
        }
        emit stopRequested(byte);
    }
}
