#include "services/network_tools/iperf3_client.h"

#include "platform/ssh/completion.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QHostAddress>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

namespace qo {

using ordered_json = nlohmann::ordered_json;

namespace {

constexpr quint8 kTestStart = 1;
constexpr quint8 kTestRunning = 2;
constexpr quint8 kTestEnd = 4;
constexpr quint8 kParamExchange = 9;
constexpr quint8 kCreateStreams = 10;
constexpr quint8 kServerTerminate = 11;
constexpr quint8 kExchangeResults = 13;
constexpr quint8 kDisplayResults = 14;
constexpr quint8 kIperfDone = 16;
constexpr quint8 kServerError = 254;
constexpr quint8 kAccessDenied = 255;

// The payload every TCP stream sends: random bytes made once per process.
const QByteArray &tcpBlock() {
    static const QByteArray block = [] {
        QByteArray b(Iperf3Client::kTcpBlockSize, Qt::Uninitialized);
        std::mt19937 generator{std::random_device{}()};
        std::uniform_int_distribution<int> byte(0, 255);
        for (char &c : b) c = static_cast<char>(byte(generator));
        return b;
    }();
    return block;
}

qint64 wallClockUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A JSON number as an integer: a fraction is dropped and values beyond the 64-bit range are clamped
// first, so no conversion overflows.
qint64 jsonInteger(const ordered_json &value) {
    if (!value.is_number()) throw std::runtime_error("not a number");
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                       ? std::numeric_limits<qint64>::max()
                       : static_cast<qint64>(u);
        }
        return value.get<qint64>();
    }
    const double d = value.get<double>();
    if (std::isnan(d)) return 0;
    if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

double jsonReal(const ordered_json &value) {
    if (!value.is_number()) throw std::runtime_error("not a number");
    return value.get<double>();
}

qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return out;
}

// One stream's figures from the server's results: each read as far as it goes.
Iperf3UdpFigures figuresOf(const ordered_json &element, bool *complete) {
    Iperf3UdpFigures f;
    *complete = false;
    const ordered_json &u = element.is_object() && element.contains("udp") ? element["udp"] : element;
    if (!u.is_object()) return f;
    if (u.contains("jitter_ms")) {
        f.jitterMs = jsonReal(u["jitter_ms"]);
    } else if (u.contains("jitter")) {
        f.jitterMs = jsonReal(u["jitter"]) * 1000.0;
    }
    if (u.contains("lost_packets")) {
        f.lost = jsonInteger(u["lost_packets"]);
    } else if (u.contains("errors")) {
        f.lost = jsonInteger(u["errors"]);
    }
    if (u.contains("packets")) f.packets = jsonInteger(u["packets"]);
    *complete = true;
    return f;
}

}  // namespace

double Iperf3Sample::instantMbps() const {
    if (isFinal) return 0;
    return (static_cast<double>(intervalBytesSent) * 8) / 1e6 + (static_cast<double>(intervalBytesReceived) * 8) / 1e6;
}

double Iperf3Sample::averageMbps() const {
    const qint64 ms = elapsed.count() / 1000;
    if (ms == 0) return 0;
    return (static_cast<double>(bytesSent + bytesReceived) * 8) / (static_cast<double>(ms) / 1000.0) / 1e6;
}

void Iperf3UdpReceiverStats::onDatagram(const char *data, qsizetype size, qint64 arrivalUs) {
    if (size < 16) return;
    auto u32 = [data](int at) {
        return (quint32(quint8(data[at])) << 24) | (quint32(quint8(data[at + 1])) << 16) |
               (quint32(quint8(data[at + 2])) << 8) | quint32(quint8(data[at + 3]));
    };
    const quint32 seconds = u32(0);
    const quint32 micros = u32(4);
    const qint64 sequence = static_cast<qint64>((quint64(u32(8)) << 32) | quint64(u32(12)));
    const bool first = packets == 0;
    packets = saturatingAdd(packets, 1);
    // "sequence >= highest + 1" without computing highest + 1, which overflows at INT64_MAX.
    if (sequence > highestSequence) {
        // highestSequence never goes below 0, so the gap cannot overflow.
        const qint64 gap = sequence - highestSequence - 1;
        if (gap > 0) lost = saturatingAdd(lost, gap);
        highestSequence = sequence;
    } else {
        outOfOrder = saturatingAdd(outOfOrder, 1);
        if (lost > 0) --lost;
    }
    const double transit =
        static_cast<double>(arrivalUs - (static_cast<qint64>(seconds) * 1000000 + static_cast<qint64>(micros))) / 1e6;
    if (first && !hasPreviousTransit) {
        previousTransit = transit;
        hasPreviousTransit = true;
    }
    const double d = std::fabs(transit - previousTransit);
    previousTransit = transit;
    jitterSeconds += (d - jitterSeconds) / 16.0;
}

QByteArray Iperf3Client::buildParams(const Iperf3Config &c) {
    const bool udp = c.protocol == Iperf3Protocol::udp;
    ordered_json j = ordered_json::object();
    if (!udp) j["tcp"] = true;
    if (udp) j["udp"] = true;
    j["omit"] = 0;
    j["time"] = static_cast<qint64>(c.duration.count() / 1000);
    j["parallel"] = c.parallel;
    j["len"] = udp ? kUdpDatagramSize : kTcpBlockSize;
    if (c.direction == Iperf3Direction::down) j["reverse"] = true;
    if (c.direction == Iperf3Direction::bidir) j["bidirectional"] = true;
    if (c.windowBytes > 0) j["window"] = c.windowBytes;
    if (udp) {
        j["bandwidth"] = c.bitrate;
        j["bitrate"] = c.bitrate;
        j["rate"] = c.bitrate;
        j["udp_counters_64bit"] = 1;
    }
    j["client_version"] = "3.16";
    return QByteArray::fromStdString(j.dump());
}

QByteArray Iperf3Client::buildResultsJson(const Iperf3Config &c, const std::vector<qint64> &sent,
                                          const std::vector<qint64> &received, qint64 elapsedMs) {
    const bool udp = c.protocol == Iperf3Protocol::udp;
    ordered_json j = ordered_json::object();
    j["cpu_util_total"] = 0;
    j["cpu_util_user"] = 0;
    j["cpu_util_system"] = 0;
    j["sender_has_retransmits"] = udp ? 0 : -1;
    ordered_json streams = ordered_json::array();
    for (size_t i = 0; i < sent.size(); ++i) {
        ordered_json s = ordered_json::object();
        // The server numbers its streams 1, 3, 4, 5, ... (it never hands out 2) and refuses results
        // whose ids it does not know.
        s["id"] = static_cast<qint64>(i == 0 ? 1 : i + 2);
        s["bytes"] = sent[i] + (i < received.size() ? received[i] : 0);
        s["retransmits"] = udp ? 0 : -1;
        s["jitter"] = 0;
        s["errors"] = 0;
        s["packets"] = 0;
        s["start_time"] = 0;
        s["end_time"] = static_cast<double>(elapsedMs) / 1000.0;
        streams.push_back(std::move(s));
    }
    j["streams"] = std::move(streams);
    return QByteArray::fromStdString(j.dump());
}

QByteArray Iperf3Client::generateCookie(const SecureRandomSource &random) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const SecureRandomSource source = random ? random : systemSecureRandom();
    QByteArray cookie;
    while (cookie.size() < 36) {
        unsigned char b = 0;
        source(&b, 1);
        if (b >= 248) continue;  // keeps the draw uniform over the 62 characters
        cookie.append(alphabet[b % 62]);
    }
    cookie.append('\0');
    return cookie;
}

Iperf3UdpFigures Iperf3Client::extractUdpStats(const QByteArray &jsonText) {
    QStringDecoder strict(QStringDecoder::Utf8);
    const QString text = strict.decode(jsonText);
    if (strict.hasError()) return {};
    ordered_json root;
    try {
        root = ordered_json::parse(text.toStdString());
    } catch (...) {
        return {};
    }
    Iperf3UdpFigures first;
    try {
        const ordered_json *streams = nullptr;
        if (root.is_object() && root.contains("end") && root["end"].is_object() && root["end"].contains("streams")) {
            streams = &root["end"]["streams"];
        } else if (root.is_object() && root.contains("streams")) {
            streams = &root["streams"];
        }
        if (!streams || !streams->is_array() || streams->empty()) return {};
        bool complete = false;
        // Reads into `first` as far as it goes: a failure keeps what was read before it.
        const ordered_json &e = (*streams)[0];
        const ordered_json &u = e.is_object() && e.contains("udp") ? e["udp"] : e;
        if (u.is_object()) {
            if (u.contains("jitter_ms")) {
                first.jitterMs = jsonReal(u["jitter_ms"]);
            } else if (u.contains("jitter")) {
                first.jitterMs = jsonReal(u["jitter"]) * 1000.0;
            }
            if (u.contains("lost_packets")) {
                first.lost = jsonInteger(u["lost_packets"]);
            } else if (u.contains("errors")) {
                first.lost = jsonInteger(u["errors"]);
            }
            if (u.contains("packets")) first.packets = jsonInteger(u["packets"]);
        }
        if (streams->size() < 2) return first;
        double jitterSum = 0;
        qint64 lostSum = 0;
        qint64 packetSum = 0;
        for (const ordered_json &element : *streams) {
            const Iperf3UdpFigures f = figuresOf(element, &complete);
            jitterSum += f.jitterMs.value_or(0);
            lostSum = saturatingAdd(lostSum, f.lost.value_or(0));
            packetSum = saturatingAdd(packetSum, f.packets.value_or(0));
        }
        if (packetSum > 0) {
            return {jitterSum / static_cast<double>(streams->size()), lostSum, packetSum};
        }
        return first;
    } catch (...) {
        return first;
    }
}

Iperf3UdpFigures Iperf3Client::aggregateLocalRxStats(const std::vector<Iperf3UdpReceiverStats> &stats) {
    double jitter = 0;
    qint64 lost = 0;
    qint64 packets = 0;
    int counted = 0;
    for (const Iperf3UdpReceiverStats &s : stats) {
        if (s.packets <= 0) continue;
        ++counted;
        jitter += s.jitterSeconds * 1000.0;
        lost = saturatingAdd(lost, std::max<qint64>(0, s.lost));
        packets = saturatingAdd(packets, s.highestSequence);
    }
    if (counted == 0) return {};
    return {jitter / counted, lost, packets};
}

// ---------------------------------------------------------------------------------------------------
// Data streams

namespace {

// One data stream: a blocking socket of its own and a thread for each direction it carries. Only
// this stream's threads write its counters and its receiver statistics; the UI thread reads the
// counters at any time and the statistics after stop().
class DataStream {
public:
    DataStream(int fd, bool udp) : m_fd(fd), m_udp(udp) {}
    ~DataStream() {
        stop();
        if (m_fd >= 0) ::close(m_fd);
    }
    DataStream(const DataStream &) = delete;
    DataStream &operator=(const DataStream &) = delete;

    void start(bool send, bool receive, qint64 bitrate, const std::atomic<bool> *cancelled) {
        m_cancelled = cancelled;
        if (receive) {
            m_receiver = std::thread([this] { m_udp ? receiveUdp() : receiveTcp(true); });
        } else if (!m_udp) {
            // An upload still reads what the server may send and stops when its side ends.
            m_receiver = std::thread([this] { receiveTcp(false); });
        }
        if (send) m_sender = std::thread([this, bitrate] { m_udp ? sendUdp(bitrate) : sendTcp(); });
    }

    // Ends the sending side: a TCP stream tells the server it is done (FIN), and the thread is
    // waited for. The receiving side drains on until stop(), so a server that is still writing
    // never meets a closed socket.
    void stopSending() {
        m_stopSend.store(true);
        if (!m_udp && m_fd >= 0 && m_sender.joinable()) ::shutdown(m_fd, SHUT_WR);
        if (m_sender.joinable()) m_sender.join();
    }

    // Ends both threads and waits for them; the socket stays open until the stream is destroyed.
    void stop() {
        m_stopSend.store(true);
        m_stop.store(true);
        if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
        if (m_sender.joinable()) m_sender.join();
        if (m_receiver.joinable()) m_receiver.join();
    }

    qint64 sent() const { return m_sent.load(std::memory_order_relaxed); }
    qint64 received() const { return m_received.load(std::memory_order_relaxed); }
    void addReceived(qint64 n) { m_received.fetch_add(n, std::memory_order_relaxed); }
    const Iperf3UdpReceiverStats &stats() const { return m_stats; }
    bool receivesUdp() const { return m_udp && m_receivesUdp; }
    void markUdpReceiver() { m_receivesUdp = true; }

private:
    bool stopping() const {
        return m_stop.load(std::memory_order_relaxed) || m_stopSend.load(std::memory_order_relaxed) ||
               (m_cancelled && m_cancelled->load());
    }

    void sendTcp() {
        const QByteArray &block = tcpBlock();
        while (!stopping() && m_sending.load()) {
            qsizetype offset = 0;
            while (offset < block.size() && !stopping()) {
                const ssize_t n =
                    ::send(m_fd, block.constData() + offset, static_cast<size_t>(block.size() - offset), MSG_NOSIGNAL);
                if (n <= 0) {
                    if (n < 0 && errno == EINTR) continue;
                    return;
                }
                offset += n;
                m_sent.fetch_add(n, std::memory_order_relaxed);
            }
        }
    }

    void receiveTcp(bool count) {
        std::vector<char> buffer(256 * 1024);
        while (!m_stop.load(std::memory_order_relaxed)) {
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (count) m_received.fetch_add(n, std::memory_order_relaxed);
        }
        if (!count) m_sending.store(false);
    }

    void sendUdp(qint64 bitrate) {
        char datagram[Iperf3Client::kUdpDatagramSize] = {};
        qint64 n = 0;
        const auto started = std::chrono::steady_clock::now();
        auto sendOne = [&]() -> bool {
            const qint64 now = wallClockUs();
            const quint32 seconds = static_cast<quint32>(now / 1000000);
            const quint32 micros = static_cast<quint32>(now % 1000000);
            const quint64 sequence = static_cast<quint64>(n + 1);
            const quint32 header[4] = {htonl(seconds), htonl(micros), htonl(static_cast<quint32>(sequence >> 32)),
                                       htonl(static_cast<quint32>(sequence & 0xFFFFFFFF))};
            std::memcpy(datagram, header, sizeof header);
            const ssize_t k = ::send(m_fd, datagram, sizeof datagram, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (k <= 0) return false;
            ++n;
            m_sent.fetch_add(k, std::memory_order_relaxed);
            return true;
        };
        while (!stopping()) {
            if (bitrate <= 0) {
                if (!sendOne()) std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const qint64 us =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                    .count();
            // Whole datagrams due since the start, the multiplication done wide enough not to overflow.
            const qint64 due = static_cast<qint64>((static_cast<__int128>(us) * (bitrate / 8)) / 1000000 /
                                                   Iperf3Client::kUdpDatagramSize) -
                               n;
            for (qint64 i = 0; i < due && !stopping(); ++i) {
                if (!sendOne()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void receiveUdp() {
        timeval wait{0, 100000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[65536];
        while (!m_stop.load(std::memory_order_relaxed)) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED) continue;
                break;
            }
            if (n == 0 && m_stop.load()) break;
            m_received.fetch_add(n, std::memory_order_relaxed);
            m_stats.onDatagram(buffer, n, wallClockUs());
        }
    }

    int m_fd = -1;
    bool m_udp = false;
    bool m_receivesUdp = false;
    const std::atomic<bool> *m_cancelled = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stopSend{false};
    std::atomic<bool> m_sending{true};
    std::atomic<qint64> m_sent{0};
    std::atomic<qint64> m_received{0};
    Iperf3UdpReceiverStats m_stats;
    std::thread m_sender;
    std::thread m_receiver;
};

// Takes the descriptor out of a connected Qt socket as a blocking descriptor of our own.
int takeDescriptor(QAbstractSocket &socket) {
    const int fd = ::fcntl(static_cast<int>(socket.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    socket.abort();
    if (fd < 0) throw SocketFailure(QStringLiteral("Could not take over the data socket"));
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The run

struct Iperf3Client::Run {
    Iperf3Config config;
    Clock *clock = nullptr;
    SecureRandomSource random;
    std::chrono::milliseconds udpReplyWait{3000};

    std::function<void(const Iperf3Sample &)> onSample;
    std::function<void(const QString &)> onError;
    std::function<void()> onDone;
    bool closed = false;  // no event goes out any more
    std::atomic<bool> cancelled{false};

    QByteArray cookie;
    std::unique_ptr<QTcpSocket> control;
    QHostAddress peer;
    std::vector<std::unique_ptr<DataStream>> streams;

    // The control reader.
    QByteArray buffer;
    bool inputClosed = false;
    QString socketError;
    std::shared_ptr<detail::Completion<void>> waiter;

    // Stopwatch on the clock, in milliseconds.
    std::optional<qint64> stopwatchStart;
    std::optional<qint64> stopwatchStop;
    std::unique_ptr<Timer> sampleTimer;
    int tick = 0;
    qint64 previousSent = 0;
    qint64 previousReceived = 0;
    Iperf3UdpFigures udp;

    ~Run() { streams.clear(); }

    void wake() {
        if (auto w = std::exchange(waiter, nullptr)) detail::postToUi([w] { w->succeed({}); });
    }

    void emitSample(const Iperf3Sample &s) {
        if (!closed && onSample) onSample(s);
    }

    qint64 stopwatchMs() const {
        if (!stopwatchStart) return 0;
        return (stopwatchStop ? *stopwatchStop : clock->monotonicMs()) - *stopwatchStart;
    }

    std::pair<qint64, qint64> totals() const {
        qint64 s = 0;
        qint64 r = 0;
        for (const auto &stream : streams) {
            s += stream->sent();
            r += stream->received();
        }
        return {s, r};
    }

    void endOfTest() {
        sampleTimer.reset();
        if (stopwatchStart && !stopwatchStop) stopwatchStop = clock->monotonicMs();
        for (auto &stream : streams) stream->stopSending();
    }

    void writeState(quint8 state) {
        if (!control) return;
        const char byte = static_cast<char>(state);
        control->write(&byte, 1);
        control->flush();
    }

    void onTick() {
        if (closed) return;
        ++tick;
        const auto [s, r] = totals();
        Iperf3Sample sample;
        sample.elapsed = std::chrono::microseconds(stopwatchMs() * 1000);
        sample.bytesSent = s;
        sample.bytesReceived = r;
        sample.intervalBytesSent = s - previousSent;
        sample.intervalBytesReceived = r - previousReceived;
        previousSent = s;
        previousReceived = r;
        emitSample(sample);
        if (std::chrono::milliseconds(static_cast<qint64>(tick) * 1000) >= config.duration) {
            writeState(kTestEnd);
            endOfTest();
        }
    }

    // Waits until new data, the end of input or an error arrives, or the time-out passes.
    QCoro::Task<bool> waitForInput(std::chrono::milliseconds timeout) {
        auto w = std::make_shared<detail::Completion<void>>();
        waiter = w;
        auto timedOut = std::make_shared<bool>(false);
        auto timer = clock->createTimer();
        timer->onTimeout = [this, timedOut] {
            *timedOut = true;
            wake();
        };
        timer->start(timeout, true);
        co_await w;
        timer.reset();
        co_return !*timedOut;
    }

    QCoro::Task<QByteArray> readExact(qsizetype n) {
        const auto timeout = config.duration + std::chrono::seconds(30);
        while (buffer.size() < n) {
            if (!socketError.isNull()) throw SocketFailure(socketError);
            if (inputClosed) throw Iperf3Exception(QStringLiteral("Connection closed by server"));
            auto waiting = waitForInput(timeout);
            if (!co_await std::move(waiting)) {
                throw Iperf3Exception(QStringLiteral("Control connection timed out waiting for the server"));
            }
        }
        const QByteArray out = buffer.left(n);
        buffer.remove(0, n);
        co_return out;
    }

    void writeMessage(const QByteArray &json) {
        QByteArray out;
        const quint32 length = static_cast<quint32>(json.size());
        out.append(char(length >> 24));
        out.append(char((length >> 16) & 0xFF));
        out.append(char((length >> 8) & 0xFF));
        out.append(char(length & 0xFF));
        out.append(json);
        if (control->write(out) != out.size()) throw SocketFailure(control->errorString());
        control->flush();
    }

    QCoro::Task<QByteArray> readMessage() {
        auto reading = readExact(4);
        const QByteArray head = co_await std::move(reading);
        const quint32 length = (quint32(quint8(head[0])) << 24) | (quint32(quint8(head[1])) << 16) |
                               (quint32(quint8(head[2])) << 8) | quint32(quint8(head[3]));
        if (length > static_cast<quint32>(kMaxResultsBytes)) {
            throw Iperf3Exception(QStringLiteral("Server results message too large (%1 bytes)").arg(length));
        }
        auto body = readExact(static_cast<qsizetype>(length));
        co_return co_await std::move(body);
    }

    QCoro::Task<void> connectControl() {
        control = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = control.get();
        QObject::connect(raw, &QTcpSocket::readyRead, raw, [this, raw] {
            buffer += raw->readAll();
            wake();
        });
        QObject::connect(raw, &QTcpSocket::disconnected, raw, [this] {
            inputClosed = true;
            wake();
        });
        QObject::connect(raw, &QTcpSocket::errorOccurred, raw, [this, raw](QAbstractSocket::SocketError e) {
            if (e == QAbstractSocket::RemoteHostClosedError) {
                inputClosed = true;
            } else if (socketError.isNull()) {
                socketError = raw->errorString();
            }
            wake();
        });
        auto connected = std::make_shared<bool>(false);
        QObject::connect(raw, &QTcpSocket::connected, raw, [this, connected] {
            *connected = true;
            wake();
        });
        raw->connectToHost(config.host, static_cast<quint16>(config.port));
        auto waiting = waitForInput(std::chrono::seconds(10));
        const bool inTime = co_await std::move(waiting);
        if (cancelled) co_return;
        if (!*connected) {
            if (!socketError.isNull()) throw SocketFailure(socketError);
            if (!inTime) throw SocketFailure(QStringLiteral("Connection timed out"));
            throw SocketFailure(raw->errorString());
        }
        raw->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        peer = raw->peerAddress();
        raw->write(cookie);
        raw->flush();
    }

    QCoro::Task<void> openTcpStream() {
        auto connecting = connectToolSocket(peer, static_cast<quint16>(config.port), std::chrono::seconds(10), *clock);
        auto socket = co_await std::move(connecting);
        const int fd = takeDescriptor(*socket);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        qsizetype offset = 0;
        while (offset < cookie.size()) {
            const ssize_t n =
                ::send(fd, cookie.constData() + offset, static_cast<size_t>(cookie.size() - offset), MSG_NOSIGNAL);
            if (n <= 0) {
                ::close(fd);
                throw SocketFailure(QStringLiteral("Could not send the cookie on a data stream"));
            }
            offset += n;
        }
        streams.push_back(std::make_unique<DataStream>(fd, false));
    }

    QCoro::Task<void> openUdpStream() {
        auto socket = std::make_unique<QUdpSocket>();
        const bool v6 = peer.protocol() == QAbstractSocket::IPv6Protocol;
        if (!socket->bind(QHostAddress(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4), 0)) {
            throw SocketFailure(socket->errorString());
        }
        socket->connectToHost(peer, static_cast<quint16>(config.port));
        if (socket->write(cookie) != cookie.size()) throw SocketFailure(socket->errorString());
        // The server answers each stream's cookie before it listens for the next stream's, so the
        // next stream waits for that answer (or a short time) to not lose its own cookie.
        QUdpSocket *raw = socket.get();
        QObject::connect(raw, &QUdpSocket::readyRead, raw, [this] { wake(); });
        // The same wait as the control reader's, so a Stop wakes it too.
        auto waiting = waitForInput(udpReplyWait);
        co_await std::move(waiting);
        QObject::disconnect(raw, nullptr, raw, nullptr);
        if (cancelled) co_return;
        const QByteArray reply = raw->readAll();
        const int fd = takeDescriptor(*socket);
        int size = 4 * 1024 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        auto stream = std::make_unique<DataStream>(fd, true);
        const bool receives =
            config.direction == Iperf3Direction::down ||
            (config.direction == Iperf3Direction::bidir && static_cast<int>(streams.size()) >= config.parallel);
        if (receives) stream->addReceived(reply.size());
        streams.push_back(std::move(stream));
    }

    // A bidirectional test runs each direction on streams of its own, as the server expects: the
    // first `parallel` connections carry this machine's data, the next `parallel` the server's.
    int streamCount() const {
        return config.direction == Iperf3Direction::bidir ? 2 * config.parallel : config.parallel;
    }

    void startPumps() {
        for (size_t i = 0; i < streams.size(); ++i) {
            bool send = config.direction == Iperf3Direction::up;
            bool receive = config.direction == Iperf3Direction::down;
            if (config.direction == Iperf3Direction::bidir) {
                send = static_cast<int>(i) < config.parallel;
                receive = !send;
            }
            if (config.protocol == Iperf3Protocol::udp && receive) streams[i]->markUdpReceiver();
            streams[i]->start(send, receive, config.bitrate, &cancelled);
        }
    }

    void sendResults() {
        std::vector<qint64> sent;
        std::vector<qint64> received;
        for (const auto &stream : streams) {
            sent.push_back(stream->sent());
            received.push_back(stream->received());
        }
        writeMessage(buildResultsJson(config, sent, received, stopwatchMs()));
    }

    void emitFinal() {
        const auto [s, r] = totals();
        Iperf3Sample sample;
        const qint64 ms = stopwatchMs();
        sample.elapsed = ms >= 1 ? std::chrono::microseconds(ms * 1000) : std::chrono::microseconds(config.duration);
        sample.bytesSent = s;
        sample.bytesReceived = r;
        sample.isFinal = true;
        Iperf3UdpFigures figures = udp;
        if (config.protocol == Iperf3Protocol::udp && !figures.jitterMs) {
            std::vector<Iperf3UdpReceiverStats> local;
            for (const auto &stream : streams) {
                if (stream->receivesUdp()) local.push_back(stream->stats());
            }
            if (!local.empty()) figures = aggregateLocalRxStats(local);
        }
        sample.udpJitterMs = figures.jitterMs;
        sample.udpLostPackets = figures.lost;
        sample.udpPackets = figures.packets;
        emitSample(sample);
    }

    // Follows the server's states until one ends the run.
    QCoro::Task<void> loop() {
        while (!cancelled) {
            auto reading = readExact(1);
            const quint8 state = static_cast<quint8>((co_await std::move(reading))[0]);
            switch (state) {
                case kAccessDenied:
                    throw Iperf3Exception(QStringLiteral("Server denied access (-1)"));
                case kServerError:
                    throw Iperf3Exception(QStringLiteral("Server error (-2)"));
                case kServerTerminate:
                    throw Iperf3Exception(QStringLiteral("Server terminated the test"));
                case kParamExchange:
                    writeMessage(buildParams(config));
                    break;
                case kCreateStreams:
                    for (int i = 0; i < streamCount() && !cancelled; ++i) {
                        auto opening = config.protocol == Iperf3Protocol::tcp ? openTcpStream() : openUdpStream();
                        co_await std::move(opening);
                    }
                    if (cancelled) co_return;
                    startPumps();
                    break;
                case kTestStart:
                    break;
                case kTestRunning:
                    if (!stopwatchStart) stopwatchStart = clock->monotonicMs();
                    sampleTimer = clock->createTimer();
                    sampleTimer->onTimeout = [this] { onTick(); };
                    sampleTimer->start(std::chrono::seconds(1), false);
                    break;
                case kTestEnd:
                    endOfTest();
                    break;
                case kExchangeResults: {
                    sendResults();
                    auto reading = readMessage();
                    const QByteArray results = co_await std::move(reading);
                    if (config.protocol == Iperf3Protocol::udp) {
                        const Iperf3UdpFigures figures = extractUdpStats(results);
                        if (figures.jitterMs || figures.lost || figures.packets) udp = figures;
                    }
                    break;
                }
                case kDisplayResults:
                    writeState(kIperfDone);
                    endOfTest();
                    // The receivers' statistics are read once their threads have ended.
                    for (auto &stream : streams) stream->stop();
                    emitFinal();
                    co_return;
                case kIperfDone:
                    co_return;
                default:
                    break;  // states the client has no part in
            }
        }
    }

    void cleanUp() {
        sampleTimer.reset();
        if (control) {
            QObject::disconnect(control.get(), nullptr, control.get(), nullptr);
            control->abort();
        }
        streams.clear();
    }
};

namespace {

QCoro::Task<void> runInto(std::shared_ptr<Iperf3Client::Run> run) {
    std::exception_ptr failure;
    try {
        run->cookie = Iperf3Client::generateCookie(run->random);
        auto connecting = run->connectControl();
        co_await std::move(connecting);
        if (!run->cancelled) {
            auto looping = run->loop();
            co_await std::move(looping);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    run->cleanUp();
    if (run->closed) co_return;
    if (failure && run->onError) run->onError(toolFailureText(failure));
    if (run->closed) co_return;
    run->closed = true;
    if (run->onDone) run->onDone();
}

}  // namespace

Iperf3Client::Iperf3Client(Iperf3Config config, Iperf3Options options)
    : m_config(std::move(config)), m_options(std::move(options)) {}

Iperf3Client::~Iperf3Client() { cancel(); }

void Iperf3Client::run(std::function<void(const Iperf3Sample &)> onSample, std::function<void(const QString &)> onError,
                       std::function<void()> onDone) {
    if (m_run) return;
    m_run = std::make_shared<Run>();
    m_run->config = m_config;
    m_run->clock = m_options.clock ? m_options.clock : &Clock::system();
    m_run->random = m_options.random;
    m_run->udpReplyWait = m_options.udpConnectReplyWait;
    m_run->onSample = std::move(onSample);
    m_run->onError = std::move(onError);
    m_run->onDone = std::move(onDone);
    runInto(m_run);
}

void Iperf3Client::cancel() {
    if (!m_run) return;
    m_run->closed = true;
    m_run->cancelled = true;
    m_run->onSample = nullptr;
    m_run->onError = nullptr;
    m_run->onDone = nullptr;
    m_run->sampleTimer.reset();
    // Stops the data threads at once and wakes the run wherever it waits; it then cleans up.
    for (auto &stream : m_run->streams) stream->stop();
    if (m_run->control) {
        QObject::disconnect(m_run->control.get(), nullptr, m_run->control.get(), nullptr);
        m_run->control->abort();
    }
    m_run->inputClosed = true;
    m_run->wake();
}

}  // namespace qo
