#include "platform/pty/con_pty_backend.h"

#include <algorithm>

namespace qo {

// ---- pump ----

ConPtyPump::ConPtyPump(Clock &clock) : m_clock(clock) {}

ConPtyPump::~ConPtyPump() = default;

ConPtyPump &ConPtyPump::shared() {
    // Never destroyed: backends may still unregister while static objects go away at exit.
    static ConPtyPump *pump = new ConPtyPump();
    return *pump;
}

void ConPtyPump::add(ConPtyBackend *backend) {
    if (contains(backend)) return;
    m_backends.push_back(backend);
    if (!m_armed) arm(kBusyDelayMs);
}

void ConPtyPump::remove(ConPtyBackend *backend) {
    const auto it = std::find(m_backends.begin(), m_backends.end(), backend);
    if (it == m_backends.end()) return;
    m_backends.erase(it);
    if (m_backends.empty() && m_armed) {
        m_timer->stop();
        m_armed = false;
    }
}

bool ConPtyPump::contains(const ConPtyBackend *backend) const {
    return std::find(m_backends.begin(), m_backends.end(), backend) != m_backends.end();
}

void ConPtyPump::arm(int delayMs) {
    if (!m_timer) {
        m_timer = m_clock.createTimer();
        m_timer->onTimeout = [this] { tick(); };
    }
    m_armed = true;
    m_timer->start(std::chrono::milliseconds(delayMs), true);
}

void ConPtyPump::tick() {
    m_armed = false;
    const std::vector<ConPtyBackend *> snapshot = m_backends;
    bool didWork = false;
    for (ConPtyBackend *backend : snapshot) {
        // A step of an earlier backend can finish (and free) a later one: pump only those still here.
        if (!contains(backend)) continue;
        const std::shared_ptr<PtyBackend> keep = backend->weak_from_this().lock();
        if (backend->pumpOnce()) didWork = true;
    }
    if (!m_backends.empty() && !m_armed) arm(didWork ? kBusyDelayMs : kIdleDelayMs);
}

// ---- backend ----

std::shared_ptr<ConPtyBackend> ConPtyBackend::withOs(std::shared_ptr<ConPtyOs> os, ConPtyHandles handles,
                                                     ConPtyPump &pump, Clock &clock) {
    auto backend = std::make_shared<ConPtyBackend>(Private{}, std::move(os), handles, pump, clock);
    std::weak_ptr<ConPtyBackend> weak = backend;
    backend->m_watch = backend->m_os->watchExit(handles.process, [weak](int code) {
        if (const auto self = weak.lock()) self->onProcessExit(code);
    });
    pump.add(backend.get());
    return backend;
}

bool ConPtyBackend::isAvailable() { return false; }

ConPtyBackend::ConPtyBackend(Private, std::shared_ptr<ConPtyOs> os, ConPtyHandles handles, ConPtyPump &pump,
                             Clock &clock)
    : m_os(std::move(os)), m_handles(handles), m_pump(pump), m_clock(clock) {}

ConPtyBackend::~ConPtyBackend() {
    // Nothing may stay registered with the pump or hold native handles past this point.
    release();
}

void ConPtyBackend::write(QByteArrayView bytes) {
    if (m_killed || isReleased() || m_inWriteClosed || m_writeFailed || bytes.isEmpty()) return;
    m_pending.append(bytes);
    flushInput();
}

bool ConPtyBackend::flushInput() {
    if (m_pending.isEmpty()) return false;
    if (m_killed || isReleased() || m_inWriteClosed || m_writeFailed) {
        m_pending.clear();
        return false;
    }
    const PtyInputQueue::Flush flushed = m_pending.flush(
        [this](QByteArrayView rest) -> std::optional<qint64> {
            try {
                return m_os->write(m_handles.inWrite, rest);
            } catch (...) {
                return std::nullopt;
            }
        },
        ConPtyPump::kMaxReadChunk);
    if (flushed.failed) m_writeFailed = true;
    return flushed.written > 0;
}

bool ConPtyBackend::readOnce() {
    if (isReleased() || m_outReadClosed) return false;
    try {
        const std::optional<qint64> available = m_os->peek(m_handles.outRead);
        if (!available) {
            onEof();
            return false;
        }
        if (*available <= 0) return false;
        const QByteArray chunk = m_os->read(m_handles.outRead, std::min(*available, ConPtyPump::kMaxReadChunk));
        if (chunk.isEmpty()) return false;
        deliverOutput(chunk);
        return true;
    } catch (...) {
        onEof();
        return false;
    }
}

bool ConPtyBackend::pumpOnce() {
    if (isReleased()) return false;
    const bool wrote = flushInput();
    const bool read = readOnce();
    return wrote || read;
}

void ConPtyBackend::resize(int columns, int rows) {
    if (m_killed || isReleased() || m_pcClosed || columns <= 0 || rows <= 0) return;
    m_os->resize(m_handles.hpc, columns, rows);
}

void ConPtyBackend::kill() {
    if (m_killed || isReleased()) return;
    m_killed = true;
    keepAliveUntilFinished();
    m_pending.clear();
    m_os->terminate(m_handles.process);
    closePseudoConsole();
    closeInWrite();
    startGraceTimer(m_clock, kKillGrace, [this] { finish(childExit().value_or(-1)); });
}

void ConPtyBackend::onProcessExit(int code) {
    if (!noteChildExit(code)) return;
    // The system breaks the output pipe once the console is closed and its last output written;
    // the pump then drains what is left and sees the end.
    closePseudoConsole();
    finishIfDone();
}

void ConPtyBackend::onEof() {
    if (!noteOutputEnded()) return;
    closeOutRead();
    finishIfDone();
}

void ConPtyBackend::releaseResources() {
    if (m_watch) m_watch->cancel();
    m_pending.clear();
    closePseudoConsole();
    closeInWrite();
    closeOutRead();
    m_os->closeHandle(m_handles.process);
    m_os->freeAttrList(m_handles.attrList);
}

void ConPtyBackend::closePseudoConsole() {
    if (m_pcClosed) return;
    m_pcClosed = true;
    try {
        m_os->closePseudoConsole(m_handles.hpc);
    } catch (...) {
        // Closing runs away from the UI thread and its failures change nothing here.
    }
}

void ConPtyBackend::closeInWrite() {
    if (m_inWriteClosed) return;
    m_inWriteClosed = true;
    m_os->closeHandle(m_handles.inWrite);
}

void ConPtyBackend::closeOutRead() {
    m_pump.remove(this);
    if (m_outReadClosed) return;
    m_outReadClosed = true;
    m_os->closeHandle(m_handles.outRead);
}

// ---- command line ----

namespace {

bool isWhiteSpace(QChar c) {
    // Space, tab, the line breaks and the Unicode space separators.
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 ||
           u == 0x2028 || u == 0x2029 || c.category() == QChar::Separator_Space;
}

QString quoteArg(const QString &argument) {
    const bool plain = !argument.isEmpty() && std::none_of(argument.begin(), argument.end(),
                                                           [](QChar c) { return c == u'"' || isWhiteSpace(c); });
    if (plain) return argument;
    QString out(u'"');
    qsizetype backslashes = 0;
    for (QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
        } else if (c == u'"') {
            out += QString(2 * backslashes + 1, u'\\');
            out += c;
            backslashes = 0;
        } else {
            out += QString(backslashes, u'\\');
            out += c;
            backslashes = 0;
        }
    }
    out += QString(2 * backslashes, u'\\');
    out += u'"';
    return out;
}

}  // namespace

QString buildCommandLine(const QString &executable, const QStringList &arguments) {
    QString line = u'"' + executable + u'"';
    for (const QString &a : arguments) line += u' ' + quoteArg(a);
    return line;
}

QString conPtyCallFailedText(const QString &what, quint32 lastError) {
    return what + QStringLiteral(" falló (GetLastError %1)").arg(lastError);
}

QString conPtyCreateFailedText(qint32 hresult) {
    return QStringLiteral("CreatePseudoConsole falló (HRESULT 0x%1)").arg(static_cast<quint32>(hresult), 0, 16);
}

}  // namespace qo
