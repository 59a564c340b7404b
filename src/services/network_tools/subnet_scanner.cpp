#include "services/network_tools/subnet_scanner.h"

#include "services/network_tools/settled_result.h"
#include "utils/tools/subnet_calc.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorotask.h>

namespace qo {

using namespace Qt::StringLiterals;

namespace {

// A whole decimal number (leading zeros accepted) within 0..max; none otherwise.
std::optional<quint32> wholeNumber(const QString &text, quint32 max) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 10) return std::nullopt;
    for (QChar c : t) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    const qulonglong value = t.toULongLong();
    if (value > max) return std::nullopt;
    return quint32(value);
}

// More lenient than the calculator: 192.168.001.1 is 192.168.1.1.
quint32 parseIPv4(const QString &text) {
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4) throw ToolFormatError(u"Not an IPv4 address: \"%1\""_s.arg(text), text);
    quint32 value = 0;
    for (const QString &part : parts) {
        const auto octet = wholeNumber(part, 255);
        if (!octet) throw ToolFormatError(u"Invalid IPv4 octet \"%1\" in \"%2\""_s.arg(part, text), text);
        value = value * 256 + *octet;
    }
    return value;
}

QStringList expandCidr(const QString &text) {
    const QStringList parts = text.split(u'/');
    if (parts.size() != 2) throw ToolFormatError(u"Invalid CIDR \"%1\""_s.arg(text), text);
    const quint32 address = parseIPv4(parts[0]);
    const auto prefix = wholeNumber(parts[1], 32);
    if (!prefix) throw ToolFormatError(u"CIDR prefix must be 0-32 (got \"%1\")"_s.arg(parts[1]), text);
    const quint64 count = quint64(1) << (32 - *prefix);
    if (*prefix < 16) {
        throw ToolFormatError(
            u"Refusing to expand prefix /%1 — too many hosts (%2). Use a /16 or smaller subnet."_s.arg(*prefix).arg(
                count),
            text);
    }
    const quint32 mask = *prefix == 0 ? 0 : quint32(0xffffffffULL << (32 - *prefix));
    const quint32 network = address & mask;
    const bool reserved = *prefix <= 30;
    QStringList out;
    out.reserve(qsizetype(count));
    for (quint64 i = 0; i < count; ++i) {
        if (reserved && (i == 0 || i == count - 1)) continue;
        out.append(SubnetCalc::intToIp(quint32(network + i)));
    }
    return out;
}

QStringList expandRange(const QString &text) {
    const QStringList parts = text.split(u'-');
    if (parts.size() != 2) throw ToolFormatError(u"Invalid range \"%1\""_s.arg(text), text);
    const quint32 start = parseIPv4(parts[0]);
    quint32 end = 0;
    if (parts[1].contains(u'.')) {
        end = parseIPv4(parts[1]);
    } else {
        const auto last = wholeNumber(parts[1], 255);
        if (!last) throw ToolFormatError(u"Invalid range end \"%1\""_s.arg(parts[1]), text);
        end = (start & 0xffffff00u) | *last;
    }
    if (end < start) throw ToolFormatError(u"Range end is before start"_s, text);
    const quint64 count = quint64(end) - start + 1;
    if (count - 1 > 65535) {
        throw ToolFormatError(u"Refusing to expand range — too large (%1 hosts)."_s.arg(count), text);
    }
    QStringList out;
    out.reserve(qsizetype(count));
    for (quint64 a = start; a <= end; ++a) out.append(SubnetCalc::intToIp(quint32(a)));
    return out;
}

class ScanRun : public SubnetScanRun, public std::enable_shared_from_this<ScanRun> {
public:
    ScanRun(QStringList addresses, SubnetScanProbes probes)
        : m_addresses(std::move(addresses)), m_probes(std::move(probes)) {}

    Subscription listen(std::function<void(const SubnetScanEvent &)> onEvent,
                        std::function<void(std::exception_ptr)> onError, std::function<void()> onDone) override {
        m_onEvent = std::move(onEvent);
        m_onError = std::move(onError);
        m_onDone = std::move(onDone);
        if (!m_started) {
            m_started = true;
            startMore();
        }
        return Subscription([self = shared_from_this()] { self->m_cancelled = true; });
    }

private:
    void startMore() {
        // A probe that ends without ever waiting (a connector that answers at once) calls back in
        // here from inside the loop: note it and let the loop go on, instead of recursing once per
        // address (65,534 deep for a /16).
        if (m_starting) {
            m_again = true;
            return;
        }
        m_starting = true;
        do {
            m_again = false;
            while (!m_cancelled && m_inFlight < SubnetScanner::kMaxInFlight && m_next < m_addresses.size()) {
                ++m_inFlight;
                probe(shared_from_this(), m_addresses[m_next++]);
            }
        } while (m_again);
        m_starting = false;
        if (m_inFlight == 0 && (m_next >= m_addresses.size() || m_cancelled) && !m_finished) {
            m_finished = true;
            if (!m_cancelled && m_onDone) m_onDone();
        }
    }

    void deliver(const SubnetScanEvent &event) {
        if (m_cancelled || !m_onEvent) return;
        try {
            m_onEvent(event);
        } catch (...) {
            // A listener's failure must not stop the scan or reach the event loop.
        }
    }

    static QCoro::Task<void> probe(std::shared_ptr<ScanRun> self, QString ip) {
        if (!self->m_cancelled) {
            QElapsedTimer stopwatch;
            stopwatch.start();
            int openPort = 0;
            for (quint16 port : SubnetScanner::kPorts) {
                if (self->m_cancelled) break;
                bool open = false;
                try {
                    auto connecting = self->m_probes.connect(ip, port, SubnetScanner::kConnectTimeout);
                    open = co_await std::move(connecting);
                } catch (...) {
                    open = false;
                }
                if (open) {
                    openPort = port;
                    break;
                }
            }
            const auto latency = std::chrono::microseconds(stopwatch.nsecsElapsed() / 1000);
            ++self->m_done;
            if (openPort != 0 && !self->m_cancelled) {
                ++self->m_alive;
                std::optional<QString> name;
                try {
                    auto looking = self->m_probes.reverseLookup(ip, SubnetScanner::kLookupTimeout);
                    name = co_await std::move(looking);
                } catch (...) {
                    name.reset();
                }
                if (name && (name->isEmpty() || *name == ip)) name.reset();
                self->deliver(SubnetScanFound{SubnetScanResult{ip, openPort, name, latency}});
            }
            self->deliver(SubnetScanProgressEvent{
                SubnetScanProgress{int(self->m_addresses.size()), self->m_done, self->m_alive}});
        }
        --self->m_inFlight;
        self->startMore();
    }

    QStringList m_addresses;
    SubnetScanProbes m_probes;
    std::function<void(const SubnetScanEvent &)> m_onEvent;
    std::function<void(std::exception_ptr)> m_onError;
    std::function<void()> m_onDone;
    qsizetype m_next = 0;
    int m_inFlight = 0;
    int m_done = 0;
    int m_alive = 0;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_finished = false;
    bool m_starting = false;
    bool m_again = false;
};

QCoro::Task<bool> connectProbe(QString ip, quint16 port, std::chrono::milliseconds timeout) {
    QTcpSocket socket;
    const bool open = co_await qCoro(socket).connectToHost(QHostAddress(ip), port, QIODevice::ReadWrite, timeout);
    socket.abort();
    co_return open;
}

QCoro::Task<std::optional<QString>> reverseLookupProbe(QString ip, std::chrono::milliseconds timeout) {
    auto result = std::make_shared<SettledResult<std::optional<QString>>>();
    auto *context = new QObject();
    QHostInfo::lookupHost(ip, context, [result](const QHostInfo &info) {
        if (info.error() != QHostInfo::NoError) {
            result->succeed(std::nullopt);
        } else {
            result->succeed(info.hostName());
        }
    });
    QTimer::singleShot(timeout, context, [result] { result->succeed(std::nullopt); });
    auto waiting = result->wait();
    std::optional<QString> name = co_await waiting;
    // Deleting the context drops a late answer.
    delete context;
    co_return name;
}

}  // namespace

const QList<quint16> SubnetScanner::kPorts = {80, 443, 22, 445};

SubnetScanProbes SubnetScanner::systemProbes() { return {&connectProbe, &reverseLookupProbe}; }

std::shared_ptr<SubnetScanRun> SubnetScanner::scan(QStringList addresses, SubnetScanProbes probes) {
    const SubnetScanProbes system = systemProbes();
    if (!probes.connect) probes.connect = system.connect;
    if (!probes.reverseLookup) probes.reverseLookup = system.reverseLookup;
    return std::make_shared<ScanRun>(std::move(addresses), std::move(probes));
}

QStringList SubnetScanner::expandTarget(const QString &text) {
    const QString target = text.trimmed();
    if (target.isEmpty()) throw ToolFormatError(u"Target must not be empty"_s, text);
    if (target.contains(u'/')) return expandCidr(target);
    if (target.contains(u'-')) return expandRange(target);
    return {SubnetCalc::intToIp(parseIPv4(target))};
}

}  // namespace qo
