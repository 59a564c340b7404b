#include "services/sharing/connection_sync_service.h"

#include <QByteArray>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <atomic>
#include <limits>

namespace qo {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

std::atomic<quint64> g_idCounter{0};

std::string utf8(const QString &text) { return text.toStdString(); }
QString fromUtf8(const std::string &text) { return QString::fromStdString(text); }

Json toJson(const ExportedConnection &e) {
    Json o = Json::object();
    o["name"] = utf8(e.name);
    o["host"] = utf8(e.host);
    o["port"] = e.port;
    o["username"] = utf8(e.username);
    o["protocol"] = utf8(e.protocol);
    o["useKey"] = e.useKey;
    if (e.autoCommand) o["autoCommand"] = utf8(*e.autoCommand);
    o["inFleet"] = e.inFleet;
    if (e.group) o["group"] = utf8(*e.group);
    return o;
}

QString requiredText(const Json &o, const char *key) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) throw SharingFormatError(u"\"%1\" must be a string"_s.arg(QLatin1String(key)));
    return fromUtf8(it->get<std::string>());
}

ExportedConnection fromJson(const Json &o) {
    ExportedConnection e;
    e.name = requiredText(o, "name");
    e.host = requiredText(o, "host");
    const auto port = o.find("port");
    if (port == o.end() || !port->is_number_integer() ||
        (port->is_number_unsigned() && port->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))) {
        throw SharingFormatError(u"\"port\" must be an integer"_s);
    }
    e.port = port->get<qint64>();
    e.username = requiredText(o, "username");

    const auto protocol = o.find("protocol");
    if (protocol == o.end() || protocol->is_null()) {
        e.protocol = u"ssh"_s;
    } else if (protocol->is_string()) {
        e.protocol = fromUtf8(protocol->get<std::string>());
    } else {
        throw SharingFormatError(u"\"protocol\" must be a string"_s);
    }
    const auto useKey = o.find("useKey");
    if (useKey == o.end() || useKey->is_null()) {
        e.useKey = false;
    } else if (useKey->is_boolean()) {
        e.useKey = useKey->get<bool>();
    } else {
        throw SharingFormatError(u"\"useKey\" must be a bool"_s);
    }
    const auto autoCommand = o.find("autoCommand");
    if (autoCommand != o.end() && !autoCommand->is_null()) {
        if (!autoCommand->is_string()) throw SharingFormatError(u"\"autoCommand\" must be a string"_s);
        e.autoCommand = fromUtf8(autoCommand->get<std::string>());
    }
    const auto inFleet = o.find("inFleet");
    e.inFleet = inFleet != o.end() && inFleet->is_boolean() && inFleet->get<bool>();
    const auto group = o.find("group");
    if (group != o.end() && group->is_string()) e.group = fromUtf8(group->get<std::string>());
    return e;
}

// Standard Base64 with its padding: whole groups of four, "=" only to fill the last group.
bool isPaddedBase64(const QByteArray &text) {
    if (text.size() % 4 != 0) return false;
    qsizetype padding = 0;
    while (padding < 2 && padding < text.size() && text.at(text.size() - 1 - padding) == '=') ++padding;
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        const char c = text.at(i);
        const bool alphabet =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!alphabet) return false;
    }
    return true;
}

}  // namespace

ExportedConnection ExportedConnection::from(const SSHConnection &c) {
    ExportedConnection e;
    e.name = c.name;
    e.host = c.host;
    e.port = c.port;
    e.username = c.username;
    e.protocol = enumName(c.protocol);
    e.useKey = c.useKey;
    e.autoCommand = c.autoCommand;
    e.inFleet = c.inFleet;
    e.group = c.group;
    return e;
}

QString ConnectionSyncService::exportConnectionsAsJson(const QList<SSHConnection> &connections) {
    Json list = Json::array();
    for (const SSHConnection &c : connections) {
        if (isLocalMachineConnection(c)) continue;
        list.push_back(toJson(ExportedConnection::from(c)));
    }
    // Compact, with non-ASCII characters as they are.
    return fromUtf8(list.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString ConnectionSyncService::exportConnectionsAsBase64(const QList<SSHConnection> &connections) {
    return QString::fromLatin1(exportConnectionsAsJson(connections).toUtf8().toBase64());
}

QList<ExportedConnection> ConnectionSyncService::importConnectionsFromJson(const QString &text) {
    QList<ExportedConnection> out;
    try {
        // The parser keeps its own stack, so deeply nested text cannot exhaust ours.
        const Json document = Json::parse(utf8(text));
        if (!document.is_array()) throw SharingFormatError(u"expected a JSON array"_s);
        for (const Json &element : document) {
            if (!element.is_object()) throw SharingFormatError(u"expected a JSON object in the array"_s);
            ExportedConnection e = fromJson(element);
            if (e.protocol == u"local"_s) continue;
            out.append(std::move(e));
        }
    } catch (const SharingFormatError &e) {
        throw SharingFormatError(u"Invalid JSON format: "_s + e.message());
    } catch (const std::exception &e) {
        throw SharingFormatError(u"Invalid JSON format: "_s + QString::fromUtf8(e.what()));
    }
    return out;
}

QList<ExportedConnection> ConnectionSyncService::importConnectionsFromBase64(const QString &text) {
    try {
        const QByteArray latin = text.toLatin1();
        if (QString::fromLatin1(latin) != text) throw SharingFormatError(u"Invalid character in Base64 text"_s);
        // Qt's decoder takes text without its padding ("W10", even "Z"); a share code is always padded.
        if (!isPaddedBase64(latin)) throw SharingFormatError(u"Invalid Base64 text"_s);
        const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw SharingFormatError(u"Invalid Base64 text"_s);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString json = decoder.decode(*decoded);
        if (decoder.hasError()) throw SharingFormatError(u"Invalid UTF-8 data"_s);
        return importConnectionsFromJson(json);
    } catch (const SharingFormatError &e) {
        throw SharingFormatError(u"Invalid Base64 or JSON: "_s + e.message());
    }
}

SSHConnection ConnectionSyncService::toSSHConnection(const ExportedConnection &entry, bool importAutoCommand,
                                                     const Clock &clock) {
    SSHConnection c;
    c.id = generateId(clock);
    c.name = entry.name;
    c.host = entry.host;
    c.port = entry.port;
    c.username = entry.username;
    c.protocol = enumFromName<ConnectionProtocol>(entry.protocol).value_or(ConnectionProtocol::ssh);
    c.useKey = entry.useKey;
    if (importAutoCommand) c.autoCommand = entry.autoCommand;
    c.inFleet = entry.inFleet;
    c.group = SSHConnection::normalizeGroup(entry.group);
    return c;
}

QString ConnectionSyncService::address(const ExportedConnection &entry) {
    return entry.username + u'@' + hostAndPort(entry.host, entry.port);
}

QString ConnectionSyncService::generateId(const Clock &clock) {
    return u"%1_%2"_s.arg(clock.nowUtc().millisecondsSinceEpoch()).arg(g_idCounter.fetch_add(1));
}

}  // namespace qo
