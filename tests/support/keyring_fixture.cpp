#include "support/keyring_fixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace qo::test {

KeyringFixture::KeyringFixture() {
    m_oldHome = qgetenv("HOME");
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    m_oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");

    const QString runtime = m_home.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("GNOME_KEYRING_CONTROL");

    m_bus = std::make_unique<QProcess>();
    m_bus->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_bus->waitForStarted(10000) || !m_bus->waitForReadyRead(10000)) {
        m_error = QStringLiteral("dbus-daemon did not start");
        return;
    }
    const QByteArray address = m_bus->readLine().trimmed();
    if (address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon printed no address");
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessChannelMode(QProcess::MergedChannels);
    m_keyring->start(QStringLiteral("gnome-keyring-daemon"),
                     {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                      QStringLiteral("--components=secrets")});
    if (!m_keyring->waitForStarted(10000)) {
        m_error = QStringLiteral("gnome-keyring-daemon did not start");
        return;
    }
    // The unlock password must not be empty, or the login keyring stays locked.
    m_keyring->write("qo-test-unlock");
    m_keyring->waitForBytesWritten(5000);
    m_keyring->closeWriteChannel();

    QDBusConnection bus = QDBusConnection::sessionBus();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000) {
        if (bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
            m_ready = true;
            return;
        }
        if (m_keyring->state() != QProcess::Running) break;
        QThread::msleep(20);
    }
    m_error = QStringLiteral("the Secret Service did not appear on the bus: ") +
              QString::fromUtf8(m_keyring->readAll());
}

void KeyringFixture::stopKeyring() {
    if (m_keyring && m_keyring->state() != QProcess::NotRunning) {
        m_keyring->kill();
        m_keyring->waitForFinished(5000);
    }
}

KeyringFixture::~KeyringFixture() {
    stopKeyring();
    if (m_bus && m_bus->state() != QProcess::NotRunning) {
        m_bus->kill();
        m_bus->waitForFinished(5000);
    }
    qputenv("HOME", m_oldHome);
    if (m_oldRuntime.isEmpty()) qunsetenv("XDG_RUNTIME_DIR"); else qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    if (m_oldBus.isEmpty()) qunsetenv("DBUS_SESSION_BUS_ADDRESS"); else qputenv("DBUS_SESSION_BUS_ADDRESS", m_oldBus);
}

}  // namespace qo::test
