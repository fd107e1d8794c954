// SPDX-License-Identifier: MIT
#include "btsystembuswatch.h"

#include "sysloghandler.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>

namespace {

Q_LOGGING_CATEGORY(lcBus, "kestrune.bus")

const char lostText[] = "The system bus connection was lost: ending, so that a fresh start finds the new bus";

} // namespace

BtSystemBusWatch::BtSystemBusWatch(QObject *parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // libdbus hands every connection this local signal when its socket
    // closes; QtDBus passes it on like any other.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"),
                this, SLOT(disconnected()));
    // A bus that was never there is no loss: the window says that Bluetooth
    // is not available, as it does when BlueZ is missing.
}

void BtSystemBusWatch::disconnected()
{
    if (m_ended)
        return;
    m_ended = true;
    qCCritical(lcBus, "%s", lostText);
    // Without a logger the record itself went to stderr already.
    if (syslogSocketPresent()) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, lostText);
        std::fflush(stderr);
    }
    // Every event loop ends, a device menu's too; the window is torn down
    // as after Quit, then main returns this status.
    QCoreApplication::exit(exitStatus);
}
