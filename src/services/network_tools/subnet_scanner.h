#pragma once

// The subnet scanner: expandTarget turns a target (one address, a CIDR block of /16 or smaller, or
// a range such as 10.0.0.10-20) into addresses; scan probes them with short TCP connection
// attempts on a few common ports, at most 20 addresses at a time, and reports finds and progress
// as events.
//
// expandTarget throws ToolFormatError with an English message the screen shows as it stands.

#include "core/observable.h"
#include "utils/tools/tool_errors.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

struct SubnetScanResult {
    QString ip;
    // The first port that accepted a connection.
    int port = 0;
    std::optional<QString> hostname;
    // From the start of the host's probe to the end of its port attempts (failed ones included,
    // the name lookup not).
    std::chrono::microseconds latency{0};
};

struct SubnetScanProgress {
    int total = 0;
    int done = 0;
    int alive = 0;
};

struct SubnetScanProgressEvent {
    SubnetScanProgress progress;
};
struct SubnetScanFound {
    SubnetScanResult result;
};
using SubnetScanEvent = std::variant<SubnetScanProgressEvent, SubnetScanFound>;

// What a probe does on the network; the scanner's own sockets and resolver unless replaced.
struct SubnetScanProbes {
    // Whether a TCP connection to ip:port opens within the time-out (it is closed at once).
    std::function<QCoro::Task<bool>(QString ip, quint16 port, std::chrono::milliseconds timeout)> connect;
    // The host's name, or none when the lookup fails or takes longer than the time-out.
    std::function<QCoro::Task<std::optional<QString>>(QString ip, std::chrono::milliseconds timeout)> reverseLookup;
};

class SubnetScanRun {
public:
    virtual ~SubnetScanRun() = default;
    // The one listener: the scan starts now. Cancelling stops it (probes in flight end on their
    // own; nothing is delivered after the cancel).
    virtual Subscription listen(std::function<void(const SubnetScanEvent &)> onEvent,
                                std::function<void(std::exception_ptr)> onError, std::function<void()> onDone) = 0;
};

class SubnetScanner {
public:
    static constexpr int kMaxInFlight = 20;
    static constexpr std::chrono::milliseconds kConnectTimeout{800};
    static constexpr std::chrono::milliseconds kLookupTimeout{1000};
    static const QList<quint16> kPorts;  // 80, 443, 22, 445

    static QStringList expandTarget(const QString &text);
    static std::shared_ptr<SubnetScanRun> scan(QStringList addresses, SubnetScanProbes probes = {});
    static SubnetScanProbes systemProbes();
};

}  // namespace qo
