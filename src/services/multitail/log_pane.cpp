#include "services/multitail/log_pane.h"

#include "core/log.h"
#include "platform/ssh/ssh_channel.h"
#include "platform/ssh/ssh_client.h"
#include "utils/shell/shell_quote.h"
#include "utils/text/utf8_stream_decoder.h"

#include <QCoroTask>

namespace qo {

namespace {

const QString kComponent = QStringLiteral("multitail");

qint64 bytesOf(const QString &text) { return qint64(text.size()) * qint64(sizeof(QChar)); }

// Where a cut of an over-long line may fall without parting a surrogate pair.
qsizetype cutPoint(const QString &text, qsizetype at) {
    if (at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate()) return at - 1;
    return at;
}

QString withoutCarriageReturn(QString line) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    return line;
}

}  // namespace

// --- LineAccumulator

QStringList LineAccumulator::add(const QString &text) {
    QStringList complete;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype newline = text.indexOf(QLatin1Char('\n'), from);
        const qsizetype end = newline < 0 ? text.size() : newline;
        // Only what fits the bound joins the held line; the rest is cut into lines of their own.
        while (m_buffer.size() + (end - from) > kMaxLineLength) {
            const qsizetype room = kMaxLineLength - m_buffer.size();
            const qsizetype cut = cutPoint(text, from + room) - from;
            m_buffer += QStringView(text).mid(from, cut);
            complete << std::exchange(m_buffer, QString());
            from += cut;
        }
        m_buffer += QStringView(text).mid(from, end - from);
        if (newline < 0) break;
        complete << withoutCarriageReturn(std::exchange(m_buffer, QString()));
        from = newline + 1;
    }
    return complete;
}

// --- severity and command

namespace {

// Whether `word` (lower-case ASCII) starts at `at` of the line, ASCII letters compared without case.
bool foldedWordAt(QStringView line, qsizetype at, QLatin1StringView word) {
    if (line.size() - at < word.size()) return false;
    for (qsizetype j = 0; j < word.size(); ++j) {
        char16_t c = line[at + j].unicode();
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        if (c != char16_t(word[j].unicode())) return false;
    }
    return true;
}

LogSeverity classifyByLowering(const QString &line) {
    const QString lower = line.toLower();
    static const QLatin1StringView kErrorWords[] = {QLatin1StringView("error"),    QLatin1StringView("err "),
                                                    QLatin1StringView("fail"),     QLatin1StringView("fatal"),
                                                    QLatin1StringView("critical"), QLatin1StringView("segfault")};
    for (QLatin1StringView word : kErrorWords) {
        if (lower.contains(word)) return LogSeverity::error;
    }
    if (lower.contains(QLatin1StringView("warn"))) return LogSeverity::warn;
    return LogSeverity::info;
}

}  // namespace

LogSeverity classifyLogLine(const QString &line) {
    // Logs arrive at thousands of lines a second: ASCII lines are read in one pass without a
    // lower-cased copy. Any other character may lower-case to an ASCII letter, so such a line takes
    // the plain way.
    const QStringView view(line);
    bool warn = false;
    for (qsizetype i = 0; i < view.size(); ++i) {
        char16_t c = view[i].unicode();
        if (c >= 0x80) return classifyByLowering(line);
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        switch (c) {
            case u'e':
                if (foldedWordAt(view, i, QLatin1StringView("err"))) {
                    if (foldedWordAt(view, i, QLatin1StringView("error")) ||
                        foldedWordAt(view, i, QLatin1StringView("err ")))
                        return LogSeverity::error;
                }
                break;
            case u'f':
                if (foldedWordAt(view, i, QLatin1StringView("fail")) ||
                    foldedWordAt(view, i, QLatin1StringView("fatal")))
                    return LogSeverity::error;
                break;
            case u'c':
                if (foldedWordAt(view, i, QLatin1StringView("critical"))) return LogSeverity::error;
                break;
            case u's':
                if (foldedWordAt(view, i, QLatin1StringView("segfault"))) return LogSeverity::error;
                break;
            case u'w':
                if (!warn && foldedWordAt(view, i, QLatin1StringView("warn"))) warn = true;
                break;
            default:
                break;
        }
    }
    return warn ? LogSeverity::warn : LogSeverity::info;
}

QString tailCommand(const QString &path) {
    const QString word = path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
    return QStringLiteral("tail -n 200 -F ") + singleQuote(word);
}

// --- LogPaneController

LogPaneController::LogPaneController(std::shared_ptr<SshClient> client, QString path, Clock &clock, QObject *parent)
    : QObject(parent),
      m_client(std::move(client)),
      m_path(std::move(path)),
      m_outDecoder(std::make_unique<Utf8StreamDecoder>()),
      m_errDecoder(std::make_unique<Utf8StreamDecoder>()),
      m_refresh(clock.createTimer()) {
    m_running = true;
    start(++m_run);
    m_refresh->onTimeout = [this] { refresh(); };
    m_refresh->start(kRefreshInterval, false);
}

LogPaneController::~LogPaneController() { dispose(); }

QList<LogLine> LogPaneController::visible() const {
    if (m_filter.isEmpty()) return m_lines;
    QList<LogLine> shown;
    for (const LogLine &line : m_lines) {
        if (line.text.contains(m_filter, Qt::CaseInsensitive)) shown << line;
    }
    return shown;
}

void LogPaneController::setFilter(const QString &text) {
    if (m_disposed) return;
    m_filter = text;
    Q_EMIT changed();
}

void LogPaneController::clearLines() {
    if (m_disposed) return;
    m_lines.clear();
    m_keptBytes = 0;
    Q_EMIT changed();
}

void LogPaneController::togglePause() {
    if (m_disposed) return;
    m_paused = !m_paused;
    Q_EMIT changed();
}

void LogPaneController::toggleHighlight() {
    if (m_disposed) return;
    m_highlight = !m_highlight;
    Q_EMIT changed();
}

void LogPaneController::restart() {
    if (m_disposed || m_running) return;
    m_outLines.reset();
    m_errLines.reset();
    m_outDecoder = std::make_unique<Utf8StreamDecoder>();
    m_errDecoder = std::make_unique<Utf8StreamDecoder>();
    m_running = true;
    start(++m_run);
    Q_EMIT changed();
}

void LogPaneController::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    m_running = false;
    if (m_refresh) m_refresh->stop();
    closeChannel();
}

QCoro::Task<void> LogPaneController::start(quint64 run) {
    QPointer<LogPaneController> self = this;
    // Held apart from the pane: the pane may be gone when the channel opens.
    std::shared_ptr<SshClient> client = m_client;
    const QString command = tailCommand(m_path);
    std::unique_ptr<SshChannel> channel;
    QString failure;
    try {
        if (!client) throw SshError(SshErrorKind::disconnected, QStringLiteral("No connection"));
        auto opening = client->openExec(command);
        channel = co_await std::move(opening);
    } catch (const SshError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self || self->m_disposed || self->m_run != run) {
        // Closed (or restarted) while the channel opened: the channel goes at once.
        if (channel) channel->close();
        co_return;
    }
    if (!channel) {
        if (failure.isEmpty()) failure = QStringLiteral("The command could not be started");
        debugLog(kComponent, self->m_path + QStringLiteral(": ") + failure);
        self->stop(QStringLiteral("Error: ") + failure);
        co_return;
    }
    self->attach(std::move(channel));
}

void LogPaneController::attach(std::unique_ptr<SshChannel> channel) {
    m_channel = std::move(channel);
    SshChannel *raw = m_channel.get();
    connect(raw, &SshChannel::readyRead, this, [this, raw] {
        if (m_channel.get() == raw) drain();
    });
    connect(raw, &SshChannel::finished, this, [this, raw] {
        if (m_channel.get() == raw) onFinished();
    });
    // What came in while the channel opened, and a command that is already over.
    drain();
    if (raw->isFinished()) onFinished();
}

void LogPaneController::drain() {
    if (!m_channel) return;
    if (m_channel->bytesAvailable() > 0) ingest(m_outLines, m_outDecoder->decode(m_channel->readAll()), false);
    if (m_channel->stderrBytesAvailable() > 0)
        ingest(m_errLines, m_errDecoder->decode(m_channel->readAllStderr()), true);
}

void LogPaneController::onFinished() {
    drain();
    ingest(m_outLines, m_outDecoder->finish(), false);
    ingest(m_errLines, m_errDecoder->finish(), true);
    QString reason;
    const QString error = m_channel->errorText();
    if (!error.isEmpty()) {
        reason = QStringLiteral("Stopped: the session dropped (%1).").arg(error);
    } else if (!m_channel->exitSignal().isEmpty()) {
        reason = QStringLiteral("Stopped: tail ended by signal %1.").arg(m_channel->exitSignal());
    } else if (m_channel->exitStatus()) {
        reason = QStringLiteral("Stopped: tail ended with exit status %1.").arg(*m_channel->exitStatus());
    } else {
        reason = QStringLiteral("Stopped: tail ended.");
    }
    closeChannel();
    stop(reason);
}

void LogPaneController::stop(const QString &lastLine) {
    m_running = false;
    append(lastLine, LogSeverity::error);
    // The end of the command shows at once, also on a paused pane.
    m_dirty = false;
    Q_EMIT changed();
}

void LogPaneController::closeChannel() {
    if (!m_channel) return;
    disconnect(m_channel.get(), nullptr, this, nullptr);
    m_channel->close();
    // Never deleted from inside one of its own signals.
    m_channel.release()->deleteLater();
}

void LogPaneController::ingest(LineAccumulator &accumulator, const QString &text, bool fromErrorOutput) {
    if (text.isEmpty()) return;
    const QStringList complete = accumulator.add(text);
    for (const QString &line : complete) {
        append(line, fromErrorOutput ? LogSeverity::error : classifyLogLine(line));
    }
}

void LogPaneController::append(QString text, LogSeverity severity) {
    m_keptBytes += bytesOf(text);
    m_lines.append(LogLine{std::move(text), severity});
    while (m_lines.size() > kMaxLines || (m_keptBytes > kMaxTextBytes && m_lines.size() > 1)) {
        m_keptBytes -= bytesOf(m_lines.first().text);
        m_lines.removeFirst();
    }
    m_dirty = true;
}

void LogPaneController::refresh() {
    if (m_disposed || m_paused || !m_dirty) return;
    m_dirty = false;
    Q_EMIT changed();
}

}  // namespace qo
