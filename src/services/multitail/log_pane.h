#pragma once

// One log pane of multitail: `tail -n 200 -F` of one remote file on an exec channel of the session's
// SSH client, cut into lines, each line marked by severity, the last 1000 kept.
//
// A pane starts its command the moment it is made and runs until dispose(). New lines are collected
// at once (also while paused) but announced through changed() at most once per refresh period (200 ms),
// so a view redraws at most five times a second for output; explicit operations (filter, clear, pause,
// highlight, restart) announce at once.
//
// A pane never looks like a quiet log when it is not following anything: a channel the server refuses
// (it limits the channels of one connection and SFTP and the monitor share them) gives one "Error: "
// line, and a tail that ended or a connection that dropped gives a last "Stopped: " line with the
// reason; in all three cases the pane is stopped and restart() runs the command again. Closing the
// pane (dispose) closes its channel at once. UI thread only; nothing throws out of it.

#include "core/clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class SshChannel;
class SshClient;
class Utf8StreamDecoder;

enum class LogSeverity { error, warn, info };

struct LogLine {
    QString text;
    LogSeverity severity = LogSeverity::info;

    bool operator==(const LogLine &) const = default;
};

// Holds the unfinished last line of a stream between chunks. A line that never ends (a log written
// without line ends, a one-line dump) is cut every kMaxLineLength code units into lines of their own,
// so the buffer stays bounded.
class LineAccumulator {
public:
    static constexpr qsizetype kMaxLineLength = 64 * 1024;

    // The lines the text completes, in order, each without its "\n" and one "\r" before it.
    QStringList add(const QString &text);
    // The unfinished line held so far.
    const QString &pending() const { return m_buffer; }
    void reset() { m_buffer.clear(); }

private:
    QString m_buffer;
};

// The severity by keywords of the lower-cased line: error words first, then "warn", else info.
LogSeverity classifyLogLine(const QString &line);

// The command a pane runs for the path: tail -n 200 -F with the path as one single-quoted word. A path
// that begins with "-" is written as "./" + path so that tail cannot read it as an option.
QString tailCommand(const QString &path);

class LogPaneController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 1000;
    // The kept text's bound in bytes of its UTF-16 form, whatever the number of lines.
    static constexpr qint64 kMaxTextBytes = 4 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kRefreshInterval{200};

    // Starts the command at once; `clock` drives the refresh timer.
    LogPaneController(std::shared_ptr<SshClient> client, QString path, Clock &clock = Clock::system(),
                      QObject *parent = nullptr);
    ~LogPaneController() override;

    const QString &path() const { return m_path; }
    const QList<LogLine> &lines() const { return m_lines; }
    // The kept lines whose text contains the filter in any case; all of them without a filter.
    QList<LogLine> visible() const;
    bool paused() const { return m_paused; }
    bool highlight() const { return m_highlight; }
    const QString &filter() const { return m_filter; }
    // The command runs (its channel is open or opening).
    bool isRunning() const { return m_running; }
    // The command is not running and restart() may run it again; the last line says why.
    bool isStopped() const { return !m_running && !m_disposed; }
    bool isDisposed() const { return m_disposed; }
    // The kept text's size in bytes (UTF-16), as bounded by kMaxTextBytes.
    qint64 keptTextBytes() const { return m_keptBytes; }

    void setFilter(const QString &text);
    // Empties the kept lines; a line still being received completes later.
    void clearLines();
    void togglePause();
    void toggleHighlight();
    // Runs the command again on a stopped pane (after a refusal, an ended tail or a dropped session).
    void restart();
    // Closes the channel (ending the remote command) and stops everything.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> start(quint64 run);
    void attach(std::unique_ptr<SshChannel> channel);
    void drain();
    void onFinished();
    void ingest(LineAccumulator &accumulator, const QString &text, bool fromErrorOutput);
    void append(QString text, LogSeverity severity);
    void stop(const QString &lastLine);
    void closeChannel();
    void refresh();

    std::shared_ptr<SshClient> m_client;
    QString m_path;
    QList<LogLine> m_lines;
    qint64 m_keptBytes = 0;
    bool m_paused = false;
    bool m_highlight = true;
    QString m_filter;
    LineAccumulator m_outLines;
    LineAccumulator m_errLines;
    std::unique_ptr<Utf8StreamDecoder> m_outDecoder;
    std::unique_ptr<Utf8StreamDecoder> m_errDecoder;
    std::unique_ptr<SshChannel> m_channel;
    std::unique_ptr<Timer> m_refresh;
    // Each start counts up, so a channel that opens for an earlier run is closed, not kept.
    quint64 m_run = 0;
    bool m_running = false;
    bool m_dirty = false;
    bool m_disposed = false;
};

}  // namespace qo
