#pragma once

// Real and scripted VNC peers for the VNC tests. Header-only, shared by the worker and view tests.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include "support/net_util.h"
#include "support/process_util.h"
#include "support/run_task.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qo::test {

// ---- scripted RFB server: one connection, driven by a script on a thread of its own ----

inline bool writeAllBytes(int fd, const QByteArray &bytes) {
    qsizetype off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + off, size_t(bytes.size() - off), MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += n;
    }
    return true;
}

// Reads exactly n bytes or returns fewer on end, error or time-out.
inline QByteArray readBytes(int fd, int n, int timeoutMs = 10000) {
    QByteArray out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) break;
        char buf[65536];
        const ssize_t got = ::recv(fd, buf, size_t(std::min<qsizetype>(n - out.size(), qsizetype(sizeof buf))), 0);
        if (got <= 0) break;
        out.append(buf, got);
    }
    return out;
}

inline QByteArray bytesOf(std::initializer_list<char> c) { return QByteArray(c.begin(), qsizetype(c.size())); }
inline QByteArray be16(quint16 v) { return bytesOf({char(v >> 8), char(v)}); }
inline QByteArray be32(quint32 v) { return bytesOf({char(v >> 24), char(v >> 16), char(v >> 8), char(v)}); }

class ScriptedRfbServer {
public:
    using Script = std::function<void(int fd)>;

    // holdConnection: keep the connection open after the script until the server is destroyed.
    explicit ScriptedRfbServer(Script script, bool holdConnection = true) {
        m_listen = listenOnLoopback(1, &m_port);
        m_thread = std::thread([this, script = std::move(script), holdConnection] {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) return;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            script(fd);
            if (!holdConnection) ::close(fd);
            m_finished = true;
            if (!holdConnection) return;
            // Keep the connection until the test is done with it.
            while (!m_stop) QThread::msleep(10);
            ::close(fd);
        });
    }
    ~ScriptedRfbServer() {
        m_stop = true;
        m_thread.join();
        if (m_listen >= 0) ::close(m_listen);
    }

    quint16 port() const { return m_port; }
    bool finished() const { return m_finished; }

    // The usual opening of a 3.8 server offering security None: everything up to ServerInit.
    static QByteArray serverInit(quint16 width, quint16 height) {
        QByteArray init = be16(width) + be16(height);
        init += QByteArray::fromHex("2018000100ff00ff00ff100800000000");  // some 32-bit pixel format
        init += be32(4) + "test";
        return init;
    }

    // Speaks the server's side of that opening on fd and reads what the client then sends: its pixel
    // format, its two encodings and the first update request.
    static void openWithoutSecurity(int fd, quint16 width, quint16 height) {
        writeAllBytes(fd, "RFB 003.008\n");
        readBytes(fd, 12);
        writeAllBytes(fd, QByteArray("\x01\x01", 2));
        readBytes(fd, 1);
        writeAllBytes(fd, be32(0));
        readBytes(fd, 1);
        writeAllBytes(fd, serverInit(width, height));
        readBytes(fd, 20 + 4 + 8 + 10);
    }

private:
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
};

// ---- real X servers with VNC ----

// A free display number: its lock file and socket are absent.
inline int freeDisplayNumber() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int n = 100 + int(QRandomGenerator::global()->bounded(800));
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return n;
    }
    return -1;
}

// TigerVNC's Xvnc on 127.0.0.1, without a password or with a VNC password file.
class XvncServer {
public:
    // extraArgs: e.g. {"-wr"} for a white root window.
    explicit XvncServer(const QString &password = {}, const QStringList &extraArgs = {}) {
        for (int attempt = 0; attempt < 5 && !m_process; ++attempt) {
            m_display = freeDisplayNumber();
            m_port = freeTcpPort();
            QStringList args{QStringLiteral(":%1").arg(m_display), QStringLiteral("-rfbport"), QString::number(m_port),
                             QStringLiteral("-interface"), QStringLiteral("127.0.0.1"), QStringLiteral("-geometry"),
                             QStringLiteral("320x240"), QStringLiteral("-depth"), QStringLiteral("24"),
                             QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-AlwaysShared")};
            if (password.isEmpty()) {
                args << QStringLiteral("-SecurityTypes") << QStringLiteral("None");
            } else {
                const QString file = m_dir.filePath(QStringLiteral("passwd"));
                const auto r = runCommand(QStringLiteral("vncpasswd"), {QStringLiteral("-f")}, password.toUtf8() + '\n');
                writeFile(file, r.out);
                args << QStringLiteral("-SecurityTypes") << QStringLiteral("VncAuth") << QStringLiteral("-PasswordFile") << file;
            }
            args << extraArgs;
            m_process = startServer(QStringLiteral("Xvnc"), args, m_dir.filePath(QStringLiteral("xvnc.log")), m_port, &m_error);
        }
    }
    ~XvncServer() { stopServer(m_process); }

    bool isRunning() const { return m_process != nullptr; }
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString display() const { return QStringLiteral(":%1").arg(m_display); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_display = -1;
    quint16 m_port = 0;
    QString m_error;
};

// Xvfb with x11vnc in front of it, no password.
class X11vncServer {
public:
    explicit X11vncServer(const QStringList &xvfbArgs = {}) {
        m_display = freeDisplayNumber();
        QStringList args{QStringLiteral(":%1").arg(m_display), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("320x240x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")};
        args << xvfbArgs;
        m_xvfb = std::make_unique<QProcess>();
        m_xvfb->setProcessChannelMode(QProcess::MergedChannels);
        m_xvfb->start(QStringLiteral("Xvfb"), args);
        if (!m_xvfb->waitForStarted(10000) ||
            !waitUntil([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(m_display)); })) {
            m_error = QStringLiteral("Xvfb did not start");
            return;
        }
        for (int attempt = 0; attempt < 5 && !m_vnc; ++attempt) {
            m_port = freeTcpPort();
            m_vnc = startServer(QStringLiteral("x11vnc"),
                                {QStringLiteral("-display"), display(), QStringLiteral("-rfbport"), QString::number(m_port),
                                 QStringLiteral("-localhost"), QStringLiteral("-nopw"), QStringLiteral("-shared"),
                                 QStringLiteral("-forever"), QStringLiteral("-noxdamage")},
                                m_dir.filePath(QStringLiteral("x11vnc.log")), m_port, &m_error);
        }
    }
    ~X11vncServer() {
        stopServer(m_vnc);
        if (m_xvfb) {
            m_xvfb->kill();
            m_xvfb->waitForFinished(5000);
        }
    }

    bool isRunning() const { return m_vnc != nullptr; }
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString display() const { return QStringLiteral(":%1").arg(m_display); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_vnc;
    int m_display = -1;
    quint16 m_port = 0;
    QString m_error;
};

}  // namespace qo::test
