#include "services/storage/sync_snapshot.h"

#include "boxstore/utf8.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace qo {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

std::optional<QString> secretFor(const SecretsById &secrets, const QString &id) {
    for (const auto &[key, value] : secrets) {
        if (key == id) return value;
    }
    return std::nullopt;
}

namespace {

// Deeper documents are refused before parsing: record maps nest a few levels at most, and the
// conversions below recurse.
constexpr int kMaxDepth = 64;

[[noreturn]] void fail(const QString &message) { throw SnapshotFormatError(message); }

// --- JSON and value maps

Json toJsonValue(const BoxValue &v);

Json toJsonObject(const BoxMap &map) {
    Json out = Json::object();
    for (const auto &[key, value] : map) {
        out[key.isString() ? key.toString().toStdString() : key.debugText().toStdString()] = toJsonValue(value);
    }
    return out;
}

Json toJsonValue(const BoxValue &v) {
    switch (v.kind()) {
    case BoxValue::Kind::Null:
        return nullptr;
    case BoxValue::Kind::Int:
        return v.toInt();
    case BoxValue::Kind::Double: {
        const double d = v.toDouble();
        // JSON has no NaN or infinity.
        if (!std::isfinite(d)) return nullptr;
        return d;
    }
    case BoxValue::Kind::Bool:
        return v.toBool();
    case BoxValue::Kind::String:
        return v.toString().toStdString();
    case BoxValue::Kind::Map:
        return toJsonObject(v.toMap());
    case BoxValue::Kind::DateTime:
    case BoxValue::Kind::DateTimeWithoutTZ:
        return v.toDateTime()->toIsoString().toStdString();
    case BoxValue::Kind::BigInt:
        return v.toBigInt()->toString().toStdString();
    default:
        break;
    }
    Json list = Json::array();
    for (const BoxValue &element : v.toList()) list.push_back(toJsonValue(element));
    return list;
}

QString textOf(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

BoxValue fromJsonValue(const Json &j);

BoxMap fromJsonObject(const Json &j) {
    BoxMap map;
    for (const auto &[key, value] : j.items()) map.insert(BoxValue(textOf(key)), fromJsonValue(value));
    return map;
}

BoxValue fromJsonValue(const Json &j) {
    switch (j.type()) {
    case Json::value_t::null:
        return BoxValue();
    case Json::value_t::boolean:
        return BoxValue(j.get<bool>());
    case Json::value_t::number_integer:
        return BoxValue(j.get<qint64>());
    case Json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return BoxValue(static_cast<qint64>(u));
        return BoxValue(static_cast<double>(u));
    }
    case Json::value_t::number_float:
        return BoxValue(j.get<double>());
    case Json::value_t::string:
        return BoxValue(textOf(j.get_ref<const std::string &>()));
    case Json::value_t::array: {
        QList<BoxValue> list;
        list.reserve(static_cast<qsizetype>(j.size()));
        for (const Json &element : j) list.append(fromJsonValue(element));
        return BoxValue(std::move(list));
    }
    case Json::value_t::object:
        return BoxValue(fromJsonObject(j));
    default:
        fail(u"unsupported JSON value"_s);
    }
}

// The deepest nesting of arrays and objects in JSON text, strings skipped.
int nestingDepth(const QByteArray &bytes) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > kMaxDepth) return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// --- reading the document

template <typename R>
QList<R> readRecords(const BoxMap &doc, QStringView key, bool required) {
    const BoxValue *v = rec::find(doc, key);
    if (!v || v->isNull()) {
        if (required) fail(u"\""_s + key.toString() + u"\" is missing"_s);
        return {};
    }
    if (!v->isAnyList()) fail(u"\""_s + key.toString() + u"\" is not a list"_s);
    QList<R> out;
    for (const BoxValue &element : v->toList()) {
        if (!element.isMap()) fail(u"an element of \""_s + key.toString() + u"\" is not a map"_s);
        out.append(R::fromMap(element.toMap()));
    }
    return out;
}

SecretsById readSecrets(const BoxMap &doc, QStringView key) {
    const BoxValue *v = rec::find(doc, key);
    if (!v || v->isNull()) return {};
    if (!v->isMap()) fail(u"\""_s + key.toString() + u"\" is not an object"_s);
    SecretsById out;
    for (const auto &[id, secret] : v->toMap()) {
        if (!id.isString() || !secret.isString()) fail(u"a value of \""_s + key.toString() + u"\" is not a text"_s);
        out.append({id.toString(), secret.toString()});
    }
    return out;
}

template <typename R>
QList<BoxValue> mapsOf(const QList<R> &records) {
    QList<BoxValue> out;
    out.reserve(records.size());
    for (const R &r : records) out.append(r.toMap());
    return out;
}

BoxMap secretsMap(const SecretsById &secrets) {
    BoxMap map;
    for (const auto &[id, secret] : secrets) map.insert(BoxValue(id), BoxValue(secret));
    return map;
}

}  // namespace

SyncSnapshot SyncSnapshot::fromExport(const SyncExport &data, const QString &deviceName, const DateTime &updatedAt) {
    SyncSnapshot s;
    s.version = kCurrentVersion;
    s.updatedAt = updatedAt;
    s.deviceName = deviceName;
    s.connections = data.connections;
    s.connectionPasswords = data.connectionPasswords;
    s.keys = data.keys;
    s.keyPrivates = data.keyPrivates;
    s.tunnels = data.tunnels;
    s.snippets = data.snippets;
    s.knownHosts = data.knownHosts;
    QStringList ids;
    for (const auto &[id, theme] : data.customThemes) {
        ids << id;
        s.customThemes.append(theme);
    }
    s.customThemeIds = ids;
    s.wireguardProfiles = data.wireguardProfiles;
    s.notes = data.notes;
    s.journal = data.journal;
    s.settings = data.settings;
    return s;
}

BoxMap SyncSnapshot::toJson() const {
    BoxMap doc;
    rec::set(doc, u"version", BoxValue(version));
    rec::set(doc, u"updatedAt", rec::isoValue(updatedAt));
    rec::set(doc, u"deviceName", BoxValue(deviceName));
    rec::set(doc, u"connections", mapsOf(connections));
    rec::set(doc, u"connectionPasswords", secretsMap(connectionPasswords));
    rec::set(doc, u"keys", mapsOf(keys));
    rec::set(doc, u"keyPrivates", secretsMap(keyPrivates));
    rec::set(doc, u"tunnels", mapsOf(tunnels));
    rec::set(doc, u"snippets", mapsOf(snippets));
    rec::set(doc, u"knownHosts", mapsOf(knownHosts));
    rec::set(doc, u"customThemes", mapsOf(customThemes));
    if (customThemeIds) rec::set(doc, u"customThemeIds", BoxValue(*customThemeIds));
    rec::set(doc, u"wireguardProfiles", mapsOf(wireguardProfiles));
    rec::set(doc, u"notes", mapsOf(notes));
    rec::set(doc, u"journal", mapsOf(journal));
    rec::set(doc, u"settings", settings.toMap());
    return doc;
}

SyncSnapshot SyncSnapshot::fromJson(const BoxMap &doc) {
    try {
        SyncSnapshot s;
        const auto version = rec::intOrNull(doc, u"version");
        s.version = static_cast<int>(std::clamp<qint64>(version.value_or(1), std::numeric_limits<int>::min(),
                                                        std::numeric_limits<int>::max()));
        if (version.value_or(1) > kCurrentVersion) {
            fail(u"Snapshot version %1 is newer than supported (%2). Update the app to import this backup."_s
                     .arg(*version)
                     .arg(kCurrentVersion));
        }
        s.updatedAt = rec::requireDate(doc, u"updatedAt");
        s.deviceName = rec::textOrNull(doc, u"deviceName").value_or(u"unknown"_s);
        s.connections = readRecords<SSHConnection>(doc, u"connections", true);
        s.keys = readRecords<SSHKeyPair>(doc, u"keys", true);
        s.tunnels = readRecords<Tunnel>(doc, u"tunnels", true);
        s.snippets = readRecords<Snippet>(doc, u"snippets", true);
        s.knownHosts = readRecords<KnownHost>(doc, u"knownHosts", true);
        s.connectionPasswords = readSecrets(doc, u"connectionPasswords");
        s.keyPrivates = readSecrets(doc, u"keyPrivates");
        s.customThemes = readRecords<ShellTheme>(doc, u"customThemes", false);
        s.wireguardProfiles = readRecords<WireGuardProfileEntity>(doc, u"wireguardProfiles", false);
        s.notes = readRecords<Note>(doc, u"notes", false);
        s.journal = readRecords<JournalEntry>(doc, u"journal", false);
        if (const BoxValue *ids = rec::find(doc, u"customThemeIds"); ids && !ids->isNull()) {
            if (!ids->isAnyList()) fail(u"\"customThemeIds\" is not a list"_s);
            QStringList list;
            for (const BoxValue &id : ids->toList()) {
                if (!id.isString()) fail(u"an element of \"customThemeIds\" is not a text"_s);
                list << id.toString();
            }
            s.customThemeIds = list;
        }
        const RecordMap *settings = rec::mapIfMap(doc, u"settings");
        if (!settings) fail(u"\"settings\" is missing or not an object"_s);
        s.settings = AppSettings::fromMap(*settings);
        return s;
    } catch (const SnapshotFormatError &) {
        throw;
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
}

QByteArray SyncSnapshot::toBytes() const {
    const std::string text = toJsonObject(toJson()).dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

SyncSnapshot SyncSnapshot::fromBytes(const QByteArray &bytes) {
    if (!utf8::decodeStrict(bytes.constData(), bytes.size())) fail(u"the snapshot is not valid UTF-8"_s);
    if (nestingDepth(bytes) > kMaxDepth) fail(u"the snapshot is nested too deeply"_s);
    Json json;
    try {
        json = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
    if (!json.is_object()) fail(u"the snapshot is not a JSON object"_s);
    return fromJson(fromJsonObject(json));
}

ThemesById SyncSnapshot::themesByKey() const {
    ThemesById out;
    if (customThemeIds && customThemeIds->size() == customThemes.size()) {
        for (qsizetype i = 0; i < customThemes.size(); ++i) out.append({customThemeIds->at(i), customThemes[i]});
        return out;
    }
    for (const ShellTheme &theme : customThemes) {
        const auto existing = std::find_if(out.begin(), out.end(), [&](const auto &e) { return e.first == theme.name; });
        if (existing != out.end()) {
            existing->second = theme;
        } else {
            out.append({theme.name, theme});
        }
    }
    return out;
}

SyncData SyncSnapshot::toSyncData() const {
    SyncData d;
    d.connectionPasswords = connectionPasswords;
    d.connections = connections;
    d.customThemes = themesByKey();
    d.journal = journal;
    d.keyPrivates = keyPrivates;
    d.keys = keys;
    d.knownHosts = knownHosts;
    d.notes = notes;
    d.settings = settings;
    d.snippets = snippets;
    d.tunnels = tunnels;
    d.wireguardProfiles = wireguardProfiles;
    d.version = version;
    return d;
}

}  // namespace qo
