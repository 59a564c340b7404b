#pragma once

// An iperf3 client of our own: it speaks the iperf3 control and data protocol to any iperf3 server
// over this machine's sockets and reports the throughput once a second.
//
// One Iperf3Client runs one test: construct it with the configuration, call run() with the three
// listeners, and it connects, follows the server's state bytes (parameters, streams, start, end,
// results) and reports one sample per second and a final sample. cancel() (or destroying the client)
// ends the run at once, also while it is still connecting; no listener is called after it.
//
// The control connection, the sample timer and the events live on the UI thread. The data streams
// move their bytes on threads of their own (one per direction and stream), counting into atomic
// counters that the sample tick reads, so the UI thread never carries the data. Every data stream
// goes to the control connection's peer address, on a socket of that address's family.

#include "core/clock.h"
#include "services/network_tools/net_tool_support.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qo {

enum class Iperf3Protocol { tcp, udp };
enum class Iperf3Direction { up, down, bidir };

class Iperf3Exception : public NetToolException {
public:
    explicit Iperf3Exception(const QString &message) : NetToolException(QStringLiteral("Iperf3Exception"), message) {}
};

struct Iperf3Sample {
    std::chrono::microseconds elapsed{0};
    qint64 bytesSent = 0;
    qint64 bytesReceived = 0;
    qint64 intervalBytesSent = 0;
    qint64 intervalBytesReceived = 0;
    bool isFinal = false;
    std::optional<double> udpJitterMs;
    std::optional<qint64> udpLostPackets;
    std::optional<qint64> udpPackets;

    // Mbit/s (10^6 bits) of the last interval; 0 for the final sample.
    double instantMbps() const;
    // Mbit/s over the whole run so far.
    double averageMbps() const;
};

struct Iperf3Config {
    QString host;
    int port = 5201;
    std::chrono::milliseconds duration{10000};
    int parallel = 1;
    Iperf3Protocol protocol = Iperf3Protocol::tcp;
    Iperf3Direction direction = Iperf3Direction::up;
    qint64 windowBytes = 0;
    qint64 bitrate = 0;  // UDP target in bit/s; 0 or less: unpaced
};

// UDP figures of a final sample: jitter (ms), lost datagrams, datagram count; each may be absent.
struct Iperf3UdpFigures {
    std::optional<double> jitterMs;
    std::optional<qint64> lost;
    std::optional<qint64> packets;
    bool operator==(const Iperf3UdpFigures &) const = default;
};

// What one UDP stream measures of the datagrams it receives: loss, reordering and jitter.
struct Iperf3UdpReceiverStats {
    qint64 packets = 0;
    qint64 highestSequence = 0;
    qint64 lost = 0;
    qint64 outOfOrder = 0;
    double jitterSeconds = 0;
    double previousTransit = 0;
    bool hasPreviousTransit = false;

    // One received datagram and its arrival time (microseconds since the Unix epoch). Datagrams of
    // fewer than 16 bytes (the server's reply to the cookie) change nothing.
    void onDatagram(const char *data, qsizetype size, qint64 arrivalUs);
};

// Source of the cookie's random bytes.
struct Iperf3Options {
    Clock *clock = nullptr;     // the system clock when none
    SecureRandomSource random;  // the system's secure source when empty
    // How long a UDP stream waits for the server's reply to its cookie before it goes on without.
    std::chrono::milliseconds udpConnectReplyWait{3000};
};

class Iperf3Client {
public:
    static constexpr qsizetype kTcpBlockSize = 131072;
    static constexpr qsizetype kUdpDatagramSize = 1448;
    static constexpr qsizetype kMaxResultsBytes = 1024 * 1024;

    explicit Iperf3Client(Iperf3Config config, Iperf3Options options = {});
    ~Iperf3Client();
    Iperf3Client(const Iperf3Client &) = delete;
    Iperf3Client &operator=(const Iperf3Client &) = delete;

    const Iperf3Config &config() const { return m_config; }

    // Starts the test. onError gets a failure's text form ("Iperf3Exception: …" or a socket's
    // text); onDone follows when the run has ended, after an error too. Call once.
    void run(std::function<void(const Iperf3Sample &)> onSample, std::function<void(const QString &)> onError,
             std::function<void()> onDone);
    // Ends the run without a goodbye on the wire; no listener is called afterwards. Any time, any
    // number of times.
    void cancel();

    // The parameter message's JSON text (compact, keys in the protocol's order).
    static QByteArray buildParams(const Iperf3Config &config);
    // The results message's JSON text.
    static QByteArray buildResultsJson(const Iperf3Config &config, const std::vector<qint64> &sent,
                                       const std::vector<qint64> &received, qint64 elapsedMs);
    // 36 characters of [a-zA-Z0-9] drawn from the secure source, then a zero byte.
    static QByteArray generateCookie(const SecureRandomSource &random);
    // The UDP figures in a server's results (JSON text); absent ones where they cannot be read.
    static Iperf3UdpFigures extractUdpStats(const QByteArray &jsonText);
    static Iperf3UdpFigures aggregateLocalRxStats(const std::vector<Iperf3UdpReceiverStats> &stats);

    struct Run;

private:
    Iperf3Config m_config;
    Iperf3Options m_options;
    std::shared_ptr<Run> m_run;
};

}  // namespace qo
