// SPDX-License-Identifier: MIT
#include "bluezsim.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest/QTest>

// Runs a python-dbusmock process that plays BlueZ on the system bus and steers it with blocking
// D-Bus calls. start() has to come first, since the other calls need an owner of org.bluez, and
// stop() waits for that name to go so that a later start() finds the bus free. Commands to the
// simulation go through mock() to org.bluez.Mock, while removeDevice(), the property calls and
// knownDevices() use the standard interfaces as a client would. The calls share the process-wide
// system-bus connection, so signals they cause are queued until the test runs its event loop.
const char *const BluezSim::defaultAdapter = "hci0";

namespace {
const char service[] = "org.bluez";
const char mockInterface[] = "org.bluez.Mock";

QString templatePath()
{
    const QByteArray fromEnv = qgetenv("KESTRUNE_SIM_TEMPLATE");
    // An empty variable counts as unset, so the template from the source tree is used then too.
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
    return QStringLiteral(KESTRUNE_SOURCE_DIR "/tests/integration/bluez_sim.py");
}

bool bluezOnBus()
{
    return QDBusConnection::systemBus().interface()->isServiceRegistered(QString::fromLatin1(service));
}

bool waitFor(bool wanted, int timeoutMs)
{
    // The wait runs the event loop between looks, so queued signals and slots of the test process
    // are handled meanwhile. start() waits for the name to appear, stop() for it to vanish.
    return QTest::qWaitFor([wanted] { return bluezOnBus() == wanted; }, timeoutMs);
}
} // namespace

BluezSim::BluezSim()
{
    // Merges stderr into stdout so that a Python traceback reaches the readAll() in start()'s
    // warning.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

BluezSim::~BluezSim()
{
    stop();
}

bool BluezSim::start(const QString &adapterAlias)
{
    // Without this address QtDBus would connect to the machine's own system bus, and the
    // simulation would try to take org.bluez there.
    if (qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS")) {
        qWarning("BluezSim: no private system bus; run the test through tests/integration/private-bus");
        return false;
    }
    // With another owner already present, the wait below would succeed at once and the test would
    // talk to the wrong BlueZ.
    if (bluezOnBus()) {
        qWarning("BluezSim: org.bluez is already on this bus");
        return false;
    }
    // The counter keeps the logs of successive starts in one process apart: in process 4711 the
    // second start writes bluez-calls-4711-2.log.
    static int serial = 0;
    m_logPath = QDir::temp().filePath(QStringLiteral("bluez-calls-%1-%2.log")
                                          .arg(QCoreApplication::applicationPid())
                                          .arg(++serial));
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                     QStringLiteral("-t"), templatePath(), QStringLiteral("-l"), m_logPath});
    // A running process is not enough, because calls only work once it owns org.bluez. If the
    // program cannot be started at all, the wait for the name is skipped.
    if (!m_process.waitForStarted(10000) || !waitFor(true, 30000)) {
        // The output is read before stop().
        qWarning("BluezSim: the simulation did not come up: %s", m_process.readAll().constData());
        stop();
        return false;
    }
    // Only a null alias leaves the adapter out; an empty but non-null one still adds hci0.
    if (!adapterAlias.isNull())
        addAdapter(QString::fromLatin1(defaultAdapter), adapterAlias);
    return true;
}

void BluezSim::stop()
{
    // Makes a second stop() harmless, such as the destructor's after an explicit one.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The process gets five seconds to end on the polite request before it is killed.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Waits until the bus has dropped the name, otherwise the next start() could still see it and
    // refuse to run.
    waitFor(false, 5000);
}

QDBusMessage BluezSim::mock(const QString &method, const QVariantList &args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QStringLiteral("/org/bluez"),
                                                       QString::fromLatin1(mockInterface), method);
    call.setArguments(args);
    // A blocking call does not run the event loop, so slots for signals arriving meanwhile wait
    // for a later delivery. No answer within ten seconds comes back as an error message as well.
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
    // A failure is only logged here and the error reply is passed on; simulate() turns its type
    // into false.
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning("BluezSim: %s failed: %s", qPrintable(method), qPrintable(reply.errorMessage()));
    return reply;
}

bool BluezSim::simulate(const QString &method, const QVariantList &args)
{
    return mock(method, args).type() == QDBusMessage::ReplyMessage;
}

QString BluezSim::devicePath(const QString &address, const QString &adapter)
{
    // Copies the address, since replace() works in place, and upper-cases only that part:
    // aa:bb:cc:dd:ee:01 on hci0 gives /org/bluez/hci0/dev_AA_BB_CC_DD_EE_01.
    return QStringLiteral("/org/bluez/%1/dev_%2").arg(adapter, QString(address).replace(QLatin1Char(':'), QLatin1Char('_')).toUpper());
}

QString BluezSim::addAdapter(const QString &name, const QString &alias)
{
    const QDBusMessage reply = mock(QStringLiteral("AddAdapter"), {name, alias});
    // value(0) yields an invalid variant when the reply has no arguments, and so an empty string.
    return reply.arguments().value(0).toString();
}

void BluezSim::removeAdapter(const QString &name)
{
    mock(QStringLiteral("RemoveAdapterWithDevices"), {name});
}

QString BluezSim::addDevice(const QString &address, const QString &name, const QString &adapter)
{
    // The simulation takes the adapter first, unlike the parameters here; the other device
    // commands are reordered the same way.
    const QDBusMessage reply = mock(QStringLiteral("AddDevice"), {adapter, address, name});
    return reply.arguments().value(0).toString();
}

void BluezSim::removeDevice(const QString &address, const QString &adapter)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QStringLiteral("/org/bluez/") + adapter,
                                                       QStringLiteral("org.bluez.Adapter1"), QStringLiteral("RemoveDevice"));
    // The path has to be wrapped, because a plain QString would be sent as a D-Bus string where
    // RemoveDevice takes an object path.
    call.setArguments({QVariant::fromValue(QDBusObjectPath(devicePath(address, adapter)))});
    QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
}

void BluezSim::pairDevice(const QString &address, const QString &adapter)
{
    mock(QStringLiteral("PairDevice"), {adapter, address, 5898764});
}

void BluezSim::connectDevice(const QString &address, const QString &adapter)
{
    mock(QStringLiteral("ConnectDevice"), {adapter, address});
}

void BluezSim::disconnectDevice(const QString &address, const QString &adapter)
{
    mock(QStringLiteral("DisconnectDevice"), {adapter, address});
}

void BluezSim::setDeviceProperties(const QString &address, const QVariantMap &props, const QString &adapter)
{
    mock(QStringLiteral("SetDeviceProperties"), {adapter, address, props});
}

void BluezSim::setAdapterProperty(const QString &name, const QVariant &value, const QString &adapter)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QStringLiteral("/org/bluez/") + adapter,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // Set takes its value as a D-Bus variant. Without the QDBusVariant wrapper a bool would be
    // sent as a bare boolean and the signature would not match.
    call.setArguments({QStringLiteral("org.bluez.Adapter1"), name, QVariant::fromValue(QDBusVariant(value))});
    // The reply is dropped, so a refused Set, as after setPowerRefusal(), gives no warning;
    // adapterProperty() shows what really holds.
    QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
}

static QVariant getProperty(const QString &path, const QString &iface, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), path,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({iface, name});
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
    // An invalid QVariant tells a failed read apart from a property that is false or empty.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    // Get wraps its result in a variant, which is taken off here so that callers can use toBool()
    // or toString() directly.
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

QVariant BluezSim::adapterProperty(const QString &name, const QString &adapter) const
{
    return getProperty(QStringLiteral("/org/bluez/") + adapter, QStringLiteral("org.bluez.Adapter1"), name);
}

QVariant BluezSim::deviceProperty(const QString &address, const QString &name, const QString &adapter) const
{
    return getProperty(devicePath(address, adapter), QStringLiteral("org.bluez.Device1"), name);
}

void BluezSim::setPairingPasskey(quint32 passkey)
{
    mock(QStringLiteral("SetPairingPasskey"), {passkey});
}

QStringList BluezSim::agentReplies() const
{
    return mock(QStringLiteral("GetAgentReplies"), {}).arguments().value(0).toStringList();
}

QStringList BluezSim::advertisements() const
{
    return mock(QStringLiteral("GetAdvertisements"), {}).arguments().value(0).toStringList();
}

void BluezSim::releaseAdvertisements()
{
    mock(QStringLiteral("ReleaseAdvertisements"), {});
}

QString BluezSim::defaultAgent() const
{
    return mock(QStringLiteral("GetDefaultAgent"), {}).arguments().value(0).toString();
}

bool BluezSim::waitForAgent(int timeoutMs) const
{
    // Each look is itself a blocking call, so a simulation that does not answer can stretch the
    // wait beyond timeoutMs.
    if (!QTest::qWaitFor([this] { return !defaultAgent().isEmpty(); }, timeoutMs))
        return false;
    // The simulation answered the agent's RequestDefaultAgent before it
    // answered the look just made, over the same connection of this
    // process: that answer is queued here by now.
    QCoreApplication::sendPostedEvents();
    return true;
}

void BluezSim::setPairingMethod(const QString &method)
{
    mock(QStringLiteral("SetPairingMethod"), {method});
}

void BluezSim::setRefusalError(const QString &name)
{
    mock(QStringLiteral("SetRefusalError"), {name});
}

void BluezSim::setPowerRefusal(const QString &name)
{
    mock(QStringLiteral("SetPowerRefusal"), {name});
}

void BluezSim::setConnectAnnounced(bool announced)
{
    mock(QStringLiteral("SetConnectAnnounced"), {announced});
}

void BluezSim::setAgentTimeout(int ms)
{
    // The cast makes the argument an unsigned 32-bit integer on the bus; a plain int would go out
    // as a signed one.
    mock(QStringLiteral("SetAgentTimeout"), {uint(ms)});
}

QStringList BluezSim::agents() const
{
    return mock(QStringLiteral("GetAgents"), {}).arguments().value(0).toStringList();
}

QStringList BluezSim::agentRequests() const
{
    return mock(QStringLiteral("GetAgentRequests"), {}).arguments().value(0).toStringList();
}

void BluezSim::ask(const QString &mockMethod, const QString &address, const QVariantList &extra, const QString &adapter)
{
    // Joining the lists appends the extras as separate arguments: with a PIN of 1234 the method
    // receives adapter, address and 1234.
    mock(mockMethod, QVariantList{adapter, address} + extra);
}

void BluezSim::releaseAgents()
{
    mock(QStringLiteral("ReleaseAgents"), {});
}

void BluezSim::finishPairing(const QString &address, bool success, const QString &adapter)
{
    mock(QStringLiteral("FinishPairing"), {adapter, address, success});
}

void BluezSim::askConfirmation(const QString &address, const QString &adapter)
{
    mock(QStringLiteral("AskConfirmation"), {adapter, address});
}

void BluezSim::askAuthorizeService(const QString &address, const QString &uuid, const QString &adapter)
{
    mock(QStringLiteral("AskAuthorizeService"), {adapter, address, uuid});
}

void BluezSim::cancelAgentRequest()
{
    mock(QStringLiteral("CancelAgentRequest"), {});
}

QStringList BluezSim::callLog() const
{
    // Reads the whole file afresh on each call. stop() leaves the file in place, so the log can
    // still be read afterwards; a file that cannot be opened gives an empty list.
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The newline ending the last line would otherwise add an empty entry.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<BluezSim::Known> BluezSim::knownDevices(const QString &adapter)
{
    QList<Known> known;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QStringLiteral("/"),
                                                       QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                       QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qWarning("BluezSim: GetManagedObjects failed: %s", qPrintable(reply.errorMessage()));
        return known;
    }
    // The slash and dev_ after the adapter name keep hci1 from matching the devices of hci10.
    const QString prefix = QStringLiteral("/org/bluez/%1/dev_").arg(adapter);
    // QtDBus hands over this nested map undecoded, so it is taken apart by hand. The argument must
    // be const, which selects the reading forms of endMapEntry() and endMap().
    const QDBusArgument objects = reply.arguments().first().value<QDBusArgument>();
    objects.beginMap();
    while (!objects.atEnd()) {
        QDBusObjectPath path;
        QMap<QString, QVariantMap> interfaces;
        objects.beginMapEntry();
        // The entry is read in full and closed before the filter below, so that a skipped object
        // still leaves the reader at the start of the next one.
        objects >> path >> interfaces;
        objects.endMapEntry();
        const QVariantMap device = interfaces.value(QStringLiteral("org.bluez.Device1"));
        // Objects without Device1, such as the adapter itself, give an empty map here.
        if (device.isEmpty() || !path.path().startsWith(prefix))
            continue;
        known << Known{device.value(QStringLiteral("Address")).toString(), device.value(QStringLiteral("Paired")).toBool()};
    }
    objects.endMap();
    return known;
}
