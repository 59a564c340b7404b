#include "support/nm_mock_fixture.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace qo::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

const char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
)";

QString connectionName(const QString &address) { return QStringLiteral("nm-mock-") + address; }

}  // namespace

NmMockFixture::NmMockFixture() : m_dir(QStringLiteral("/tmp/nmXXXXXX")) {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temp folder");
        return;
    }
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(kBusConfig) < 0) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return;
    }
    config.close();

    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config.fileName(),
                     QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus.sock")),
                     QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QElapsedTimer timer;
    timer.start();
    QByteArray out;
    while (!out.contains('\n') && timer.elapsed() < 10000 && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->waitForReadyRead(100);
        out += m_daemon->readAllStandardOutput();
    }
    m_address = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(m_daemon->readAllStandardError());
        return;
    }

    m_mock = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    // The sanitizer runtime must not reach the interpreter.
    env.remove(QStringLiteral("LD_PRELOAD"));
    m_mock->setProcessEnvironment(env);
    m_mock->setProcessChannelMode(QProcess::MergedChannels);
    m_mock->setStandardOutputFile(m_dir.filePath(QStringLiteral("mock.log")));
    // Debian's python3 with its dist-packages, whatever python3 comes first on PATH.
    m_mock->start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                   QStringLiteral("networkmanager")});
    m_connectionName = connectionName(m_address);
    QDBusConnection connection = QDBusConnection::connectToBus(m_address, m_connectionName);
    timer.restart();
    while (timer.elapsed() < 15000) {
        if (connection.isConnected() && connection.interface()->isServiceRegistered(kService)) return;
        if (m_mock->state() == QProcess::NotRunning) break;
        QThread::msleep(50);
    }
    QFile log(m_dir.filePath(QStringLiteral("mock.log")));
    log.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("the NetworkManager mock did not start: ") + QString::fromUtf8(log.readAll());
}

NmMockFixture::~NmMockFixture() {
    QDBusConnection::disconnectFromBus(m_connectionName);
    for (auto *p : {m_mock.get(), m_daemon.get()}) {
        if (p && p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

QDBusConnection NmMockFixture::bus() const { return QDBusConnection(m_connectionName); }

bool NmMockFixture::mock(const QString &method, const QVariantList &args, const QString &path) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kMockInterface, method);
    call.setArguments(args);
    const QDBusMessage reply = bus().call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        m_error = method + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    return true;
}

bool NmMockFixture::setProperty(const QString &path, const QString &interface, const QString &name,
                                const QVariant &value) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    call << interface << name << QVariant::fromValue(QDBusVariant(value));
    const QDBusMessage reply = bus().call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        m_error = QStringLiteral("Set ") + name + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    return true;
}

bool NmMockFixture::addWifi(const QStringList &ssids) {
    if (!mock(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 100})) return false;
    for (int i = 0; i < ssids.size(); ++i) {
        const QString ap = QStringLiteral("ap%1").arg(i);
        if (!mock(QStringLiteral("AddAccessPoint"),
                  {nm(QStringLiteral("/Devices/wlan0")), ap, ssids[i], QStringLiteral("00:11:22:33:44:%1").arg(50 + i),
                   2, 2437u, 54000u, QVariant::fromValue(uchar(80)), 0x100u}))
            return false;
        if (!mock(QStringLiteral("AddWiFiConnection"), {nm(QStringLiteral("/Devices/wlan0")),
                                                        QStringLiteral("conn%1").arg(i), ssids[i],
                                                        QStringLiteral("wpa-psk")}))
            return false;
    }
    // The template has no ActiveAccessPoint: add it, pointing nowhere.
    return mock(QStringLiteral("AddProperty"),
                {QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"), QStringLiteral("ActiveAccessPoint"),
                 QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))))},
                nm(QStringLiteral("/Devices/wlan0")));
}

bool NmMockFixture::joinWifi(int index) {
    if (!roam(index)) return false;
    return mock(QStringLiteral("AddActiveConnection"),
                {QStringList{nm(QStringLiteral("/Devices/wlan0"))}, nm(QStringLiteral("/Settings/conn%1").arg(index)),
                 nm(QStringLiteral("/AccessPoint/ap%1").arg(index)), QStringLiteral("active"), 2u});
}

bool NmMockFixture::roam(int index) {
    return setProperty(nm(QStringLiteral("/Devices/wlan0")), QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"),
                       QStringLiteral("ActiveAccessPoint"),
                       QVariant::fromValue(QDBusObjectPath(nm(QStringLiteral("/AccessPoint/ap%1").arg(index)))));
}

bool NmMockFixture::leaveWifi() {
    return mock(QStringLiteral("RemoveActiveConnection"),
                {nm(QStringLiteral("/Devices/wlan0")), nm(QStringLiteral("/ActiveConnection/active"))});
}

}  // namespace qo::test
