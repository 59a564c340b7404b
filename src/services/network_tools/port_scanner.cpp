#include "services/network_tools/port_scanner.h"

#include "platform/ssh/completion.h"
#include "services/network_tools/net_tool_support.h"
#include "utils/tools/tool_errors.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>

#include <algorithm>
#include <set>
#include <utility>

namespace qo {

namespace {

const std::vector<std::pair<int, const char *>> &serviceTable() {
    static const std::vector<std::pair<int, const char *>> table{
        {21, "FTP"},        {22, "SSH"},          {23, "Telnet"},     {25, "SMTP"},       {53, "DNS"},
        {80, "HTTP"},       {110, "POP3"},        {111, "RPC"},       {135, "MSRPC"},     {139, "NetBIOS"},
        {143, "IMAP"},      {443, "HTTPS"},       {445, "SMB"},       {465, "SMTPS"},     {587, "Submission"},
        {993, "IMAPS"},     {995, "POP3S"},       {1433, "MSSQL"},    {1521, "Oracle"},   {3306, "MySQL"},
        {3389, "RDP"},      {5432, "PostgreSQL"}, {5900, "VNC"},      {5985, "WinRM"},    {6379, "Redis"},
        {8080, "HTTP-alt"}, {8443, "HTTPS-alt"},  {8888, "HTTP-alt"}, {9000, "HTTP-alt"}, {27017, "MongoDB"}};
    return table;
}

}  // namespace

struct PortScanRun::State {
    QString host;
    QList<int> ports;
    PortScanOptions options;
    Clock *clock = nullptr;
    std::function<void(const PortScanEvent &)> onEvent;
    std::function<void()> onDone;
    std::optional<QHostAddress> address;  // none when the name did not resolve
    qsizetype next = 0;
    int inFlight = 0;
    int done = 0;
    int open = 0;
    bool listening = false;
    bool cancelled = false;
    bool finished = false;
    std::unique_ptr<QObject> lookupContext;
};

namespace {

void pump(const std::shared_ptr<PortScanRun::State> &state);

void probeFinished(const std::shared_ptr<PortScanRun::State> &state, int port,
                   std::optional<std::chrono::microseconds> latency) {
    --state->inFlight;
    if (!state->cancelled && latency) {
        ++state->open;
        state->onEvent(PortScanFound{OpenPort{port, PortScanner::serviceFor(port), *latency}});
    }
    ++state->done;
    if (!state->cancelled) {
        state->onEvent(
            PortScanProgressEvent{PortScanProgress{static_cast<int>(state->ports.size()), state->done, state->open}});
    }
    pump(state);
}

QCoro::Task<void> probe(std::shared_ptr<PortScanRun::State> state, int port) {
    std::optional<std::chrono::microseconds> latency;
    if (!state->address) {
        // Nothing to connect to: the probe is done, from the event queue so that a long list does
        // not nest one call per port.
        detail::postToUi([state, port] { probeFinished(state, port, std::nullopt); });
        co_return;
    }
    {
        const auto started = std::chrono::steady_clock::now();
        try {
            auto connecting = connectToolSocket(*state->address, static_cast<quint16>(port),
                                                state->options.connectTimeout, *state->clock);
            auto socket = co_await std::move(connecting);
            latency = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
            socket->abort();
        } catch (...) {
            // Closed, filtered and timed-out ports are simply not open.
        }
    }
    probeFinished(state, port, latency);
}

void pump(const std::shared_ptr<PortScanRun::State> &state) {
    if (state->finished) return;
    while (!state->cancelled && state->inFlight < state->options.maxInFlight && state->next < state->ports.size()) {
        const int port = state->ports.at(state->next++);
        ++state->inFlight;
        probe(state, port);
    }
    if (!state->cancelled && state->next >= state->ports.size() && state->inFlight == 0) {
        state->finished = true;
        if (state->onDone) state->onDone();
    }
}

}  // namespace

PortScanRun::PortScanRun(std::shared_ptr<State> state) : m_state(std::move(state)) {}

PortScanRun::~PortScanRun() { cancel(); }

int PortScanRun::inFlight() const { return m_state->inFlight; }

void PortScanRun::listen(std::function<void(const PortScanEvent &)> onEvent, std::function<void()> onDone) {
    if (m_state->listening || m_state->cancelled) return;
    m_state->listening = true;
    m_state->onEvent = std::move(onEvent);
    m_state->onDone = std::move(onDone);
    // One look-up for the whole scan; every probe connects to the address it gave.
    QHostAddress literal;
    if (literal.setAddress(m_state->host)) {
        m_state->address = literal;
        pump(m_state);
        return;
    }
    m_state->lookupContext = std::make_unique<QObject>();
    std::weak_ptr<State> weak = m_state;
    QHostInfo::lookupHost(m_state->host, m_state->lookupContext.get(), [weak](const QHostInfo &info) {
        auto state = weak.lock();
        if (!state || state->cancelled) return;
        if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty())
            state->address = info.addresses().first();
        pump(state);
    });
}

void PortScanRun::cancel() {
    m_state->cancelled = true;
    m_state->lookupContext.reset();
    m_state->onEvent = [](const PortScanEvent &) {};
    m_state->onDone = nullptr;
}

std::unique_ptr<PortScanRun> PortScanner::scan(const QString &host, const QList<int> &ports, PortScanOptions options) {
    auto state = std::make_shared<PortScanRun::State>();
    state->host = host;
    state->ports = ports;
    state->options = options;
    state->clock = options.clock ? options.clock : &Clock::system();
    return std::unique_ptr<PortScanRun>(new PortScanRun(std::move(state)));
}

QList<int> PortScanner::parsePortSpec(const QString &text) {
    std::set<int> ports;
    for (const QString &raw : text.split(QLatin1Char(','))) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty()) continue;
        const QString quoted = QLatin1Char('"') + piece + QLatin1Char('"');
        if (piece.contains(QLatin1Char('-'))) {
            const QStringList parts = piece.split(QLatin1Char('-'));
            if (parts.size() != 2) throw ToolFormatError(QStringLiteral("Invalid port range ") + quoted, piece);
            bool okStart = false;
            bool okEnd = false;
            const int start = parts[0].trimmed().toInt(&okStart);
            const int end = parts[1].trimmed().toInt(&okEnd);
            if (!okStart || !okEnd || start < 1 || end > 65535 || end < start) {
                throw ToolFormatError(
                    QStringLiteral("Invalid port range ") + quoted + QStringLiteral(" (must be 1-65535, start ≤ end)"),
                    piece);
            }
            for (int p = start; p <= end; ++p) ports.insert(p);
            continue;
        }
        bool ok = false;
        const int port = piece.toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            throw ToolFormatError(QStringLiteral("Invalid port ") + quoted + QStringLiteral(" (must be 1-65535)"),
                                  piece);
        }
        ports.insert(port);
    }
    if (ports.empty()) throw ToolFormatError(QStringLiteral("Port spec resolved to empty list"), text);
    return QList<int>(ports.begin(), ports.end());
}

std::optional<QString> PortScanner::serviceFor(int port) {
    for (const auto &[p, name] : serviceTable()) {
        if (p == port) return QString::fromLatin1(name);
    }
    return std::nullopt;
}

const QList<int> &PortScanner::commonPorts() {
    static const QList<int> ports = [] {
        QList<int> list;
        for (const auto &entry : serviceTable()) list.append(entry.first);
        return list;
    }();
    return ports;
}

}  // namespace qo
