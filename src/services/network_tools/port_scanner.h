#pragma once

// The port scanner: finds open TCP ports of one host by attempting a connection to each port of a
// list, at most 50 at a time, and reports finds and progress as events.
//
// PortScanner::scan gives a run; nothing happens until listen(). The host name is resolved once for
// the whole scan. Events come in completion order; for an open port its found event comes before
// that probe's progress event, and the last progress of a complete scan has done == total, after
// which onDone runs. cancel() (or destroying the run) starts no further probe and delivers nothing
// more; probes in flight finish silently.

#include "core/clock.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace qo {

struct OpenPort {
    int port = 0;
    std::optional<QString> service;
    std::chrono::microseconds latency{0};
};

struct PortScanProgress {
    int total = 0;
    int done = 0;
    int open = 0;
    bool operator==(const PortScanProgress &) const = default;
};

struct PortScanFound {
    OpenPort port;
};
struct PortScanProgressEvent {
    PortScanProgress progress;
};
using PortScanEvent = std::variant<PortScanFound, PortScanProgressEvent>;

struct PortScanOptions {
    Clock *clock = nullptr;  // the system clock when none
    int maxInFlight = 50;
    std::chrono::milliseconds connectTimeout{800};
};

class PortScanRun {
public:
    ~PortScanRun();
    PortScanRun(const PortScanRun &) = delete;
    PortScanRun &operator=(const PortScanRun &) = delete;

    void listen(std::function<void(const PortScanEvent &)> onEvent, std::function<void()> onDone = {});
    void cancel();
    // Connection attempts outstanding right now.
    int inFlight() const;

    struct State;

private:
    friend class PortScanner;
    explicit PortScanRun(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

class PortScanner {
public:
    static std::unique_ptr<PortScanRun> scan(const QString &host, const QList<int> &ports,
                                             PortScanOptions options = {});
    // The ports a text names ("22, 80-90, 443"), ascending, each once; ToolFormatError otherwise.
    static QList<int> parsePortSpec(const QString &text);
    static std::optional<QString> serviceFor(int port);
    // The 30 well-known ports of the common preset, ascending.
    static const QList<int> &commonPorts();
};

}  // namespace qo
