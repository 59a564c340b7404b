#include "utils/journal/journal_texts.h"

#include <QRegularExpression>

#include <array>

namespace qo {

using namespace Qt::StringLiterals;

JournalArgumentError::JournalArgumentError(const QString &argument, const QString &message)
    : std::invalid_argument((u"Invalid argument ("_s + argument + u"): "_s + message).toStdString()),
      m_argument(argument), m_message(message) {}

QString disconnectedText(std::chrono::milliseconds duration) {
    const qint64 total = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 seconds = total % 60;
    const auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    if (hours >= 1) return QString::number(hours) + u':' + two(minutes) + u':' + two(seconds);
    return two(minutes) + u':' + two(seconds);
}

namespace {

const std::array<QLatin1String, 4> kEditedFields = {"host"_L1, "port"_L1, "username"_L1, "proxyJumpId"_L1};

QString fieldOf(const SSHConnection &c, QLatin1String field, const ConnectionNameFn &connectionName) {
    if (field == "host"_L1) return c.host;
    if (field == "port"_L1) return QString::number(c.port);
    if (field == "username"_L1) return c.username;
    if (field == "proxyJumpId"_L1) {
        if (!c.proxyJumpId) return u"\u2014"_s;
        return connectionName ? connectionName(*c.proxyJumpId) : *c.proxyJumpId;
    }
    return QString();
}

}  // namespace

QStringList connectionEditedFields(const SSHConnection &before, const SSHConnection &after) {
    QStringList changed;
    for (QLatin1String field : kEditedFields) {
        if (fieldOf(before, field, {}) != fieldOf(after, field, {})) changed << QString(field);
    }
    return changed;
}

std::optional<QString> connectionEditedText(const SSHConnection &before, const SSHConnection &after,
                                            const ConnectionNameFn &connectionName) {
    const QStringList fields = connectionEditedFields(before, after);
    if (fields.isEmpty()) return std::nullopt;
    QStringList parts;
    for (QLatin1String field : kEditedFields) {
        if (!fields.contains(field)) continue;
        parts << fieldOf(before, field, connectionName) + u" \u2192 "_s + fieldOf(after, field, connectionName);
    }
    return parts.join(u" \u00B7 "_s);
}

JournalPayload sftpJournalPayload(JournalKind kind, const QString &path, std::optional<qint64> bytes, bool isDir,
                                  const std::optional<QString> &mode, const std::optional<QString> &to) {
    if (journalGroupOf(kind) != JournalGroup::files) {
        throw JournalArgumentError(u"kind"_s, u"no es un evento de ficheros (grupo files)"_s);
    }
    JournalPayload p;
    switch (kind) {
    case JournalKind::sftpRename:
        if (!to) throw JournalArgumentError(u"to"_s, u"Must not be null"_s);
        p.meta = {{u"from"_s, path}, {u"to"_s, *to}};
        p.text = path + u" \u2192 "_s + *to;
        return p;
    case JournalKind::sftpChmod:
        if (!mode) throw JournalArgumentError(u"mode"_s, u"Must not be null"_s);
        p.meta = {{u"path"_s, path}, {u"mode"_s, *mode}};
        break;
    case JournalKind::sftpDelete:
        p.meta = {{u"path"_s, path}};
        if (isDir) p.meta.append({u"dir"_s, u"1"_s});
        break;
    case JournalKind::sftpMkdir:
        p.meta = {{u"path"_s, path}};
        break;
    default:  // save, upload, download
        p.meta = {{u"path"_s, path}};
        if (bytes) p.meta.append({u"bytes"_s, QString::number(*bytes)});
        break;
    }
    p.text = path;
    return p;
}

JournalPayload tunnelJournalPayload(const Tunnel &tunnel, const std::optional<QString> &endpoint) {
    JournalPayload p;
    p.meta = {{u"tunnelId"_s, tunnel.id}, {u"type"_s, enumName(tunnel.type)}};
    if (endpoint && !endpoint->isEmpty()) p.meta.append({u"endpoint"_s, *endpoint});
    p.text = tunnel.name;
    return p;
}

JournalPayload recordingJournalPayload(const QString &file, std::optional<qint64> bytes) {
    JournalPayload p;
    if (bytes) p.meta = {{u"bytes"_s, QString::number(*bytes)}};
    static const QRegularExpression separators(u"[/\\\\]"_s);
    const QStringList segments = file.split(separators, Qt::SkipEmptyParts);
    p.text = segments.isEmpty() ? file : segments.last();
    return p;
}

JournalPayload vncJournalPayload(const QString &host, qint64 port) {
    return {{{u"host"_s, host}, {u"port"_s, QString::number(port)}}, host + u':' + QString::number(port)};
}

JournalPayload wolJournalPayload(const QString &destination, const QString &text) {
    return {{{u"destination"_s, destination}}, text};
}

}  // namespace qo
