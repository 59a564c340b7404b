#include "services/vnc/remote_frame_buffer_client_isolate.h"

#include "core/errno_text.h"

#include <QSocketNotifier>
#include <QThread>

#include <rfb/rfbclient.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qo {

namespace detail {

// Lets the view end a worker that may sit in a blocking read: shutting the socket down wakes it.
struct VncKillSwitch {
    std::mutex mutex;
    bool killed = false;
    int fd = -1;

    void kill() {
        std::lock_guard lock(mutex);
        killed = true;
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    bool isKilled() {
        std::lock_guard lock(mutex);
        return killed;
    }
    // False when the worker was killed meanwhile; the caller then closes fd itself.
    bool adopt(int socket) {
        std::lock_guard lock(mutex);
        if (killed) return false;
        fd = socket;
        return true;
    }
    void release() {
        std::lock_guard lock(mutex);
        fd = -1;
    }
};

}  // namespace detail

namespace {

constexpr int kConnectTimeoutMs = 30000;
constexpr int kConnectPollSliceMs = 100;

// The library reports through two process-wide log functions. Each worker thread keeps the last line
// for its failure text and nothing reaches the console.
thread_local QString t_lastLibraryLine;

void captureLibraryLog(const char *format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    const QString line = QString::fromLocal8Bit(buffer).trimmed();
    if (!line.isEmpty()) t_lastLibraryLine = line;
}

void installLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        rfbClientLog = captureLibraryLog;
        rfbClientErr = captureLibraryLog;
    });
}

int tagForClientData;

QString withLibraryDetail(const QString &text) {
    if (t_lastLibraryLine.isEmpty()) return text;
    return text + QStringLiteral(": ") + t_lastLibraryLine;
}

class RfbClientWorker : public QObject {
public:
    RfbClientWorker(RemoteFrameBufferIsolateInitMessage init, std::shared_ptr<detail::VncKillSwitch> killSwitch)
        : m_init(std::move(init)), m_killSwitch(std::move(killSwitch)) {}

    ~RfbClientWorker() override {
        m_inbox.reset();
        delete m_notifier;
        m_notifier = nullptr;
        m_killSwitch->release();
        if (m_socket >= 0) ::close(m_socket);
        if (m_client) {
            // The socket and the frame buffer are ours: close and free them here, not in the library.
            if (m_client->sock != RFB_INVALID_SOCKET) ::close(m_client->sock);
            m_client->sock = RFB_INVALID_SOCKET;
            m_client->frameBuffer = nullptr;
            rfbClientCleanup(m_client);
        }
    }

    void start() {
        // The protocol library writes to its socket without MSG_NOSIGNAL: a server that went away
        // would end the whole program with SIGPIPE. Blocked on this thread, such a write fails with
        // EPIPE instead, and the connection ends with a failure report like any other.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        installLibraryLog();
        t_lastLibraryLine.clear();
        m_inbox = std::make_unique<VncChannel<RemoteFrameBufferIsolateSendMessage>>(
            [this](RemoteFrameBufferIsolateSendMessage m) { handle(m); });
        m_client = rfbGetClient(8, 3, 4);
        if (!m_client) return fail(QStringLiteral("Cannot create the VNC client"), QStringLiteral("create"));
        rfbClientSetClientData(m_client, &tagForClientData, this);

        if (m_init.password) {
            for (QChar c : *m_init.password) {
                if (c.unicode() > 0x7F)
                    return fail(QStringLiteral("The VNC password may only hold ASCII characters"), QStringLiteral("connect"));
            }
        }

        QString error;
        m_socket = connectTcp(&error);
        if (m_socket < 0) return fail(error, QStringLiteral("connect"));
        if (!m_killSwitch->adopt(m_socket)) return finish();
        m_client->sock = m_socket;
        m_socket = -1;  // the client owns it now

        if (!handshake(&error)) return fail(error, QStringLiteral("handshake"));

        m_notifier = new QSocketNotifier(m_client->sock, QSocketNotifier::Read);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readServerMessages(); });
        requestUpdate();
    }

private:
    static RfbClientWorker *self(rfbClient *client) {
        return static_cast<RfbClientWorker *>(rfbClientGetClientData(client, &tagForClientData));
    }

    void finish() {
        // The inbox stays open until the destructor: this may run inside its own handler.
        m_done = true;
        if (m_notifier) m_notifier->setEnabled(false);
        QThread::currentThread()->quit();
    }

    void fail(const QString &text, const QString &where) {
        if (m_done) return;
        if (!m_killSwitch->isKilled())
            m_init.sendPort.post(VncWorkerFailure{text, QStringLiteral("startRemoteFrameBufferClient (%1)").arg(where)});
        finish();
    }

    int connectTcp(QString *error) {
        const QString target = QStringLiteral("%1:%2").arg(m_init.hostName).arg(m_init.port);
        if (m_init.port < 1 || m_init.port > 65535) {
            *error = QStringLiteral("Cannot connect to %1: invalid port").arg(target);
            return -1;
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        const QByteArray host = m_init.hostName.toUtf8();
        const QByteArray port = QByteArray::number(m_init.port);
        if (const int rc = ::getaddrinfo(host.constData(), port.constData(), &hints, &found); rc != 0) {
            *error = QStringLiteral("Cannot resolve %1: %2").arg(m_init.hostName, QString::fromLocal8Bit(gai_strerror(rc)));
            return -1;
        }
        int lastError = ECONNREFUSED;
        int fd = -1;
        for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
            fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
            if (fd < 0) {
                lastError = errno;
                continue;
            }
            int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
            if (rc != 0 && errno == EINPROGRESS) {
                // Wait in slices so a kill during a slow connect takes effect at once.
                pollfd p{fd, POLLOUT, 0};
                int waited = 0;
                while (true) {
                    rc = ::poll(&p, 1, kConnectPollSliceMs);
                    if (m_killSwitch->isKilled()) {
                        ::close(fd);
                        ::freeaddrinfo(found);
                        *error = QStringLiteral("Cancelled");
                        return -1;
                    }
                    if (rc > 0) break;
                    if (rc < 0 && errno != EINTR) break;
                    waited += kConnectPollSliceMs;
                    if (waited >= kConnectTimeoutMs) {
                        errno = ETIMEDOUT;
                        break;
                    }
                }
                int soError = 0;
                socklen_t len = sizeof soError;
                if (rc > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0) {
                    rc = 0;
                } else {
                    if (rc > 0) errno = soError ? soError : ECONNREFUSED;
                    rc = -1;
                }
            }
            if (rc != 0) {
                lastError = errno;
                ::close(fd);
                fd = -1;
            }
        }
        ::freeaddrinfo(found);
        if (fd < 0) {
            *error = QStringLiteral("Cannot connect to %1: %2").arg(target, errnoText(lastError));
            return -1;
        }
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }

    bool handshake(QString *error) {
        rfbClient *cl = m_client;
        rfbClient *client = cl;  // the byte-order macros name it so
        free(cl->serverHost);
        cl->serverHost = strdup(m_init.hostName.toUtf8().constData());
        cl->serverPort = m_init.port;
        cl->appData.shareDesktop = TRUE;  // other viewers stay connected
        // Exactly the scheme the user asked for: no password means None, a password means VNC auth.
        const uint32_t scheme = m_init.password ? rfbVncAuth : rfbNoAuth;
        SetClientAuthSchemes(cl, &scheme, 1);
        cl->GetPassword = [](rfbClient *client) -> char * {
            const auto &password = self(client)->m_init.password;
            return strdup(password ? password->toLatin1().constData() : "");
        };
        // Frame-buffer updates are read by readFrameBufferUpdate(), never by the library. Should the
        // library still want a buffer of another size, it gets ours, within the same limits; its own
        // allocator would free() the storage we handed it.
        cl->MallocFrameBuffer = [](rfbClient *client) -> rfbBool { return self(client)->resizeFrameBuffer(client->width, client->height); };
        cl->GotXCutText = [](rfbClient *client, const char *text, int length) { self(client)->gotCutText(text, length); };
        cl->Bell = [](rfbClient *) {};

        if (!InitialiseRFBConnection(cl)) {
            if (m_killSwitch->isKilled()) *error = QStringLiteral("Cancelled");
            else *error = withLibraryDetail(QStringLiteral("VNC handshake with %1:%2 failed").arg(m_init.hostName).arg(m_init.port));
            return false;
        }
        if (!resizeFrameBuffer(cl->si.framebufferWidth, cl->si.framebufferHeight)) {
            *error = m_limitFailure;
            return false;
        }

        // 32 bits per pixel, depth 24, little-endian true colour with red at bit 16: every pixel
        // arrives as blue, green, red and an unused byte.
        rfbPixelFormat &f = cl->format;
        f.bitsPerPixel = 32;
        f.depth = 24;
        f.bigEndian = 0;
        f.trueColour = 1;
        f.redMax = f.greenMax = f.blueMax = 255;
        f.redShift = 16;
        f.greenShift = 8;
        f.blueShift = 0;

        rfbSetPixelFormatMsg spf{};
        spf.type = rfbSetPixelFormat;
        spf.format = f;
        spf.format.redMax = rfbClientSwap16IfLE(f.redMax);
        spf.format.greenMax = rfbClientSwap16IfLE(f.greenMax);
        spf.format.blueMax = rfbClientSwap16IfLE(f.blueMax);
        if (!WriteToRFBServer(cl, reinterpret_cast<const char *>(&spf), sz_rfbSetPixelFormatMsg)) {
            *error = withLibraryDetail(QStringLiteral("Sending the pixel format failed"));
            return false;
        }
        // CopyRect first, then Raw; nothing else, so the server never sends what we cannot show.
        struct {
            rfbSetEncodingsMsg header;
            uint32_t encodings[2];
        } se{};
        se.header.type = rfbSetEncodings;
        se.header.nEncodings = rfbClientSwap16IfLE(2);
        se.encodings[0] = rfbClientSwap32IfLE(rfbEncodingCopyRect);
        se.encodings[1] = rfbClientSwap32IfLE(rfbEncodingRaw);
        if (!WriteToRFBServer(cl, reinterpret_cast<const char *>(&se), sz_rfbSetEncodingsMsg + 2 * 4)) {
            *error = withLibraryDetail(QStringLiteral("Sending the encodings failed"));
            return false;
        }
        cl->updateRect = {0, 0, cl->width, cl->height};
        return true;
    }

    // Our frame buffer at w × h, within the limits; the client's size and pointer follow it.
    bool resizeFrameBuffer(qint64 w, qint64 h) {
        if (w <= 0 || h <= 0 || w > kVncMaxFrameBufferSide || h > kVncMaxFrameBufferSide || w * h * 4 > kVncMaxFrameBufferBytes) {
            m_limitFailure = QStringLiteral("The VNC server declared a frame buffer of %1 × %2 pixels, beyond the limit of %3 × %3")
                                 .arg(w)
                                 .arg(h)
                                 .arg(kVncMaxFrameBufferSide);
            return false;
        }
        m_frameBuffer.assign(static_cast<size_t>(w * h * 4), 0);
        m_client->width = int(w);
        m_client->height = int(h);
        m_client->frameBuffer = m_frameBuffer.data();
        return true;
    }

    bool insideFrameBuffer(qint64 x, qint64 y, qint64 w, qint64 h) const {
        return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= m_client->width && y + h <= m_client->height;
    }

    bool readExactly(void *out, qint64 n) { return n == 0 || ReadFromRFBServer(m_client, static_cast<char *>(out), unsigned(n)); }

    static quint16 be16(const uint8_t *p) { return quint16(p[0] << 8 | p[1]); }

    // One FramebufferUpdate, read here rather than by the library: we asked for CopyRect and Raw only,
    // and a rectangle in any other encoding (a size change, a cursor, a compressed one) ends the
    // connection instead of reaching the library's decoders and allocators. False when the connection
    // ends; m_limitFailure then says why when the server broke a rule.
    bool readFrameBufferUpdate() {
        uint8_t header[4];
        if (!readExactly(header, sizeof header)) return false;
        const int count = be16(header + 2);
        const qint64 stride = qint64(m_client->width) * 4;
        for (int i = 0; i < count; ++i) {
            uint8_t r[12];
            if (!readExactly(r, sizeof r)) return false;
            const int x = be16(r), y = be16(r + 2), w = be16(r + 4), h = be16(r + 6);
            const quint32 encoding = quint32(r[8]) << 24 | quint32(r[9]) << 16 | quint32(r[10]) << 8 | r[11];
            if (encoding != rfbEncodingRaw && encoding != rfbEncodingCopyRect) {
                m_limitFailure = QStringLiteral("The VNC server sent a rectangle in encoding %1, which this client did not ask for")
                                     .arg(qint32(encoding));
                return false;
            }
            if (!insideFrameBuffer(x, y, w, h)) {
                m_limitFailure = QStringLiteral("The VNC server sent a rectangle outside its frame buffer");
                return false;
            }
            if (encoding == rfbEncodingRaw) {
                FrameBufferRectangle rect{x, y, w, h, FrameBufferEncoding::raw(), {}};
                rect.data.resize(qsizetype(w) * h * 4);
                const qint64 rowBytes = qint64(w) * 4;
                for (int row = 0; row < h; ++row) {
                    uint8_t *target = m_frameBuffer.data() + (y + row) * stride + qint64(x) * 4;
                    if (!readExactly(target, rowBytes)) return false;
                    std::memcpy(rect.data.data() + row * rowBytes, target, size_t(rowBytes));
                }
                m_pending.push_back(std::move(rect));
                continue;
            }
            uint8_t source[4];
            if (!readExactly(source, sizeof source)) return false;
            const int sx = be16(source), sy = be16(source + 2);
            if (!insideFrameBuffer(sx, sy, w, h)) {
                m_limitFailure = QStringLiteral("The VNC server sent a rectangle outside its frame buffer");
                return false;
            }
            // Keep our own copy current; source and target may overlap, so rows go in the safe order.
            const qint64 rowBytes = qint64(w) * 4;
            for (int k = 0; k < h; ++k) {
                const int row = sy < y ? h - 1 - k : k;
                std::memmove(m_frameBuffer.data() + (y + row) * stride + qint64(x) * 4,
                             m_frameBuffer.data() + (sy + row) * stride + qint64(sx) * 4, size_t(rowBytes));
            }
            m_pending.push_back({x, y, w, h, FrameBufferEncoding::copyRect(), QByteArray(reinterpret_cast<const char *>(source), 4)});
        }
        finishedUpdate();
        return true;
    }

    void finishedUpdate() {
        RemoteFrameBufferIsolateReceiveMessageFrameBufferUpdate update;
        update.frameBufferHeight = m_client->height;
        update.frameBufferWidth = m_client->width;
        update.sendPort = m_inbox ? m_inbox->port() : VncWorkerPort{};
        update.update = std::move(m_pending);
        m_pending.clear();
        m_init.sendPort.post(RemoteFrameBufferIsolateReceiveMessage{std::move(update)});
    }

    void gotCutText(const char *text, int length) {
        if (length < 0 || length > kVncMaxCutTextBytes) {
            m_limitFailure = QStringLiteral("The VNC server sent a clipboard text longer than 1 MiB");
            return;
        }
        m_init.sendPort.post(RemoteFrameBufferIsolateReceiveMessage{
            RemoteFrameBufferIsolateReceiveMessageClipBoardUpdate{QString::fromLatin1(text, length)}});
    }

    // The type of the next server message, without taking it: from the library's read-ahead buffer
    // or from the socket. None when nothing is there yet (or the peer closed; the library reports that).
    std::optional<quint8> peekMessageType() const {
        if (m_client->buffered > 0) return quint8(m_client->bufoutptr[0]);
        quint8 type = 0;
        const ssize_t n = ::recv(m_client->sock, &type, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 1) return type;
        if (n == 0) return quint8(rfbFramebufferUpdate);  // let the library read the end
        return std::nullopt;
    }

    void readServerMessages() {
        if (m_done) return;
        // The library reads ahead into its own buffer: handle every message it already holds, as the
        // socket will not report those again.
        do {
            const auto type = peekMessageType();
            if (!type) return;
            // Only what an RFB 3.8 server may send to a client that asked for no extensions. The
            // library would otherwise wait for a fixed-size read of an unknown message.
            if (*type != rfbFramebufferUpdate && *type != rfbSetColourMapEntries && *type != rfbBell && *type != rfbServerCutText)
                return fail(QStringLiteral("The VNC server sent a message of unknown type %1").arg(*type), QStringLiteral("read"));
            t_lastLibraryLine.clear();
            // The library asks for the next update by itself once one is in; we ask only when the
            // view has shown it, so hide the request from it while it reads.
            setUpdateRequestsAllowed(false);
            const bool ok = *type == rfbFramebufferUpdate ? readFrameBufferUpdate() : HandleRFBServerMessage(m_client);
            setUpdateRequestsAllowed(true);
            if (!ok) {
                const QString text = m_limitFailure.isEmpty()
                                         ? withLibraryDetail(QStringLiteral("Lost the connection to the VNC server"))
                                         : m_limitFailure;
                return fail(text, QStringLiteral("read"));
            }
            if (!m_limitFailure.isEmpty()) return fail(m_limitFailure, QStringLiteral("read"));
        } while (!m_done && m_client->buffered > 0);
    }

    void setUpdateRequestsAllowed(bool allowed) {
        uint8_t &bits = m_client->supportedMessages.client2server[rfbFramebufferUpdateRequest / 8];
        const uint8_t bit = uint8_t(1u << (rfbFramebufferUpdateRequest % 8));
        bits = allowed ? uint8_t(bits | bit) : uint8_t(bits & ~bit);
    }

    void requestUpdate() {
        if (!m_client || m_client->sock == RFB_INVALID_SOCKET || m_done) return;
        const bool incremental = m_askedOnce;
        m_askedOnce = true;
        if (!SendFramebufferUpdateRequest(m_client, 0, 0, m_client->width, m_client->height, incremental))
            fail(withLibraryDetail(QStringLiteral("Sending to the VNC server failed")), QStringLiteral("send"));
    }

    void handle(const RemoteFrameBufferIsolateSendMessage &message) {
        if (m_done || !m_client) return;
        bool sent = true;
        if (const auto *m = std::get_if<RemoteFrameBufferIsolateSendMessageClipBoardUpdate>(&message)) {
            QByteArray text = vncClientCutText(m->text);
            sent = SendClientCutText(m_client, text.data(), int(text.size()));
        } else if (std::holds_alternative<RemoteFrameBufferIsolateSendMessageUpdateRequest>(message)) {
            return requestUpdate();
        } else if (const auto *m = std::get_if<RemoteFrameBufferIsolateSendMessageKeyEvent>(&message)) {
            sent = SendKeyEvent(m_client, m->key, m->down ? TRUE : FALSE);
        } else if (const auto *m = std::get_if<RemoteFrameBufferIsolateSendMessagePointerEvent>(&message)) {
            // Only the primary and secondary buttons are ever pressed on the server.
            const int mask = (m->button1Down ? rfbButton1Mask : 0) | (m->button3Down ? rfbButton3Mask : 0);
            const int x = std::clamp(m->x, 0, std::max(0, m_client->width - 1));
            const int y = std::clamp(m->y, 0, std::max(0, m_client->height - 1));
            sent = SendPointerEvent(m_client, x, y, mask);
        }
        if (!sent) fail(withLibraryDetail(QStringLiteral("Sending to the VNC server failed")), QStringLiteral("send"));
    }

    RemoteFrameBufferIsolateInitMessage m_init;
    std::shared_ptr<detail::VncKillSwitch> m_killSwitch;
    std::unique_ptr<VncChannel<RemoteFrameBufferIsolateSendMessage>> m_inbox;
    rfbClient *m_client = nullptr;
    int m_socket = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::vector<uint8_t> m_frameBuffer;
    std::vector<FrameBufferRectangle> m_pending;
    QString m_limitFailure;
    bool m_askedOnce = false;
    bool m_done = false;
};

}  // namespace

QByteArray vncClientCutText(const QString &text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) continue;
        if (c.unicode() <= 0xFF) {
            out.append(char(c.unicode()));
            continue;
        }
        // One "?" per character, also for one written as a surrogate pair.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        out.append('?');
    }
    return out;
}

RemoteFrameBufferWorker::~RemoteFrameBufferWorker() { kill(); }

void RemoteFrameBufferWorker::kill() {
    if (!m_thread) return;
    m_killSwitch->kill();
    m_thread->quit();
    QThread *thread = std::exchange(m_thread, nullptr);
    if (thread->wait(5000)) {
        delete thread;
    } else {
        // Still inside a name lookup: let it end on its own; the kill switch keeps it silent.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        if (thread->isFinished()) thread->deleteLater();
    }
}

std::unique_ptr<RemoteFrameBufferWorker> startRemoteFrameBufferClient(RemoteFrameBufferIsolateInitMessage init) {
    std::unique_ptr<RemoteFrameBufferWorker> handle(new RemoteFrameBufferWorker);
    handle->m_killSwitch = std::make_shared<detail::VncKillSwitch>();
    handle->m_thread = new QThread;
    handle->m_thread->setObjectName(QStringLiteral("vnc-client"));
    auto *worker = new RfbClientWorker(std::move(init), handle->m_killSwitch);
    worker->moveToThread(handle->m_thread);
    QObject::connect(handle->m_thread, &QThread::started, worker, &RfbClientWorker::start);
    QObject::connect(handle->m_thread, &QThread::finished, worker, &QObject::deleteLater);
    handle->m_thread->start();
    return handle;
}

}  // namespace qo
