// SPDX-License-Identifier: MIT
#ifndef BTSTOPSIGNALS_H
#define BTSTOPSIGNALS_H

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (systemd stopping the unit, Ctrl-C, a closed
// terminal) turned into a Qt signal on the GUI thread, so the program can
// end the way its Quit button ends it instead of dying on the spot.
//
// The handler only writes the signal's number into a pipe (all a signal
// handler may safely do); a socket notifier on the other end emits
// stopRequested() from the event loop. The first signal is logged once at info
// level; later ones only repeat the request.
class BtStopSignals : public QObject
{
    Q_OBJECT
public:
    explicit BtStopSignals(QObject *parent = nullptr);
    // Puts the handlers that were there before back.
    ~BtStopSignals() override;

    static const char *name(int signalNumber);

signals:
    void stopRequested(int signalNumber);

private slots:
    void readPipe();

private:
    QSocketNotifier *m_notifier = nullptr;
    bool m_logged = false;
};

#endif // BTSTOPSIGNALS_H
