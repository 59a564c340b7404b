#include "services/storage/storage_service.h"

#include "boxstore/ledra_error.h"
#include "boxstore/ledra_impl.h"
#include "core/clock.h"
#include "core/log.h"
#include "platform/secrets/keychain_secrets_store.h"
#include "platform/secrets/secret_keys.h"
#include "services/storage/box_contents.h"
#include "services/storage/notes_store.h"
#include "utils/journal/journal_redaction.h"

#include <QCoroSignal>
#include <QCoroTask>

#include <QSet>

#include <algorithm>
#include <vector>

namespace qo {

using namespace Qt::StringLiterals;

const QStringList StorageService::kBoxNames = {
    u"connections"_s,   u"ssh_keys"_s,      u"settings"_s,     u"command_history"_s, u"known_hosts"_s,
    u"tunnels"_s,       u"snippets"_s,      u"sql_snippets"_s, u"custom_themes"_s,   u"sftp_uploads"_s,
    u"wireguard_profiles"_s, u"notes"_s,    u"journal"_s,      u"meta"_s,
};
const QString StorageService::kSecretsMigratedKey = u"secrets_v1_migrated"_s;
const QString StorageService::kWgProfilesMigratedKey = u"wg_profiles_v1_migrated"_s;
const QString StorageService::kRecentToolIdsKey = u"recent_tool_ids"_s;

namespace {

const QString kSettingsKey = u"app_settings"_s;
const QString kCommandsKey = u"commands"_s;
const QString kMultitailKey = u"multitail_log_paths"_s;
const QString kSqliteKey = u"sqlite_db_paths"_s;

const QString kComponent = u"StorageService"_s;

QString sqlHistoryKey(const QString &databaseKey) { return u"sqlq:"_s + databaseKey; }

// The secret texts a stored value holds under the secret field names, at any depth (an inline
// WireGuard profile keeps its preshared key one level down).
void collectSecrets(const BoxValue &value, QSet<QString> &out) {
    const RecordMap *map = rec::asMap(value);
    if (!map) return;
    rec::forEach(*map, [&](const RecordValue &key, const RecordValue &v) {
        const std::optional<QString> name = rec::asText(key);
        if (name && (*name == u"password"_s || *name == u"privateKey"_s || *name == u"presharedKey"_s ||
                     *name == u"httpProxyPassword"_s)) {
            if (const std::optional<QString> text = rec::asText(v); text && !text->isEmpty()) out.insert(*text);
        } else {
            collectSecrets(v, out);
        }
    });
}

// Walks the box's values in key order and decodes every map that reads as R; the rest is skipped.
template <typename R>
QList<R> decodeList(const BoxImpl &box) {
    QList<R> out;
    for (const BoxValue &value : box.values()) {
        if (!value.isMap()) continue;
        try {
            out.append(R::fromMap(value.toMap()));
        } catch (const std::exception &) {
            // Unreadable entries are left out of lists without a message.
        }
    }
    return out;
}

// The record under the key, none when there is no value or a null; a value that does not decode raises.
template <typename R>
std::optional<R> decodeOne(const BoxImpl &box, const BoxKey &key) {
    if (!box.containsKey(key)) return std::nullopt;
    const BoxValue value = box.get(key);
    if (value.isNull()) return std::nullopt;
    if (!value.isMap()) throw RecordFormatError(u"the stored value is not a map: "_s + value.debugText());
    return R::fromMap(value.toMap());
}

// The list stably ordered by a key of each record (ascending, or as the comparison says).
template <typename R, typename KeyFn, typename Compare = std::less<>>
QList<R> sortedBy(QList<R> list, KeyFn key, Compare compare = {}) {
    std::stable_sort(list.begin(), list.end(), [&](const R &a, const R &b) { return compare(key(a), key(b)); });
    return list;
}

bool isNonEmpty(const std::optional<QString> &text) { return text && !text->isEmpty(); }

// The elements of a stored history list; none when there is no list. A value of another type raises.
QList<BoxValue> historyElements(const BoxImpl &history, const QString &key) {
    if (!history.containsKey(key)) return {};
    const BoxValue value = history.get(key);
    if (value.isNull()) return {};
    if (!value.isAnyList()) throw RecordFormatError(u"history \""_s + key + u"\" is not a list"_s);
    return value.toList();
}

// The list with the item moved (or added) to the front, cut to the cap.
QStringList withNewest(QStringList list, const QString &item, qsizetype cap) {
    list.removeOne(item);
    list.prepend(item);
    if (list.size() > cap) list = list.mid(0, cap);
    return list;
}

}  // namespace

StorageService::StorageService(std::shared_ptr<SecretsStore> secrets, Clock *clock, LedraImpl *engine)
    : m_secrets(secrets ? std::move(secrets) : std::make_shared<KeychainSecretsStore>()),
      m_clock(clock ? clock : &Clock::system()), m_engine(engine ? engine : &Ledra()) {}

StorageService::~StorageService() = default;

QCoro::Task<void> StorageService::init() {
    m_engine->initForApp();
    BoxPtr *fields[] = {&m_connections, &m_keys,       &m_settings,     &m_history,     &m_knownHosts,
                        &m_tunnels,     &m_snippets,   &m_sqlSnippets,  &m_customThemes, &m_sftpUploads,
                        &m_wgProfiles,  &m_notesBox,   &m_journalBox,   &m_meta};
    // Every opening starts at once, in the boxes' order, and is taken in that order: the files load
    // side by side on workers instead of one after another.
    std::vector<QCoro::Task<BoxPtr>> opening;
    std::vector<qsizetype> openedAt;
    opening.reserve(static_cast<size_t>(kBoxNames.size()));
    for (qsizetype i = 0; i < kBoxNames.size(); ++i) {
        if (m_journalLater && fields[i] == &m_journalBox) continue;
        opening.push_back(m_engine->openBox(kBoxNames[i]));
        openedAt.push_back(i);
    }
    // A failure fails the whole opening, but only after every other opening has settled: none of
    // them may finish later, against a storage that is gone by then.
    std::exception_ptr failure;
    QList<qsizetype> damaged;
    for (size_t k = 0; k < opening.size(); ++k) {
        const qsizetype i = openedAt[k];
        try {
            *fields[i] = co_await std::move(opening[k]);
        } catch (const BoxDamagedError &e) {
            debugLog(kComponent, u"box %1 does not read: %2"_s.arg(kBoxNames[i], e.message()));
            damaged.append(i);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    // A box that does not read keeps its file beside it, and the program starts with it empty.
    for (const qsizetype i : damaged) {
        auto moving = m_engine->setAsideBox(kBoxNames[i]);
        const QString kept = co_await std::move(moving);
        consoleLog(kComponent, u"the box %1 could not be read; its file is kept as %2"_s.arg(kBoxNames[i], kept));
        m_setAside.append(kept);
        auto reopening = m_engine->openBox(kBoxNames[i]);
        *fields[i] = co_await std::move(reopening);
    }
    m_notes = std::make_unique<LedraNotesStore>(m_notesBox, m_journalBox, *m_clock);
    // Until the journal is open, a write to it waits for its opening (and starts it).
    m_notes->setJournalOpener([this]() -> QCoro::Task<void> { return openJournal(); });
    co_await migrateLegacySecrets();
    co_await migrateWgProfilesV1();
    co_await moveInlinePresharedKeys();
}

QCoro::Task<void> StorageService::openJournal() {
    if (m_journalBox) co_return;
    LedraNotesStore &store = notes();
    if (m_journalOpening) {
        // Another caller is opening it: wait for that.
        co_await qCoro(&store, &LedraNotesStore::journalOpeningSettled);
        if (!m_journalBox) throw StorageNotReadyError("the journal box could not be opened");
        co_return;
    }
    m_journalOpening = true;
    const std::weak_ptr<bool> alive = m_alive;
    const QString name = u"journal"_s;
    std::exception_ptr failure;
    BoxPtr opened;
    bool damaged = false;
    try {
        auto opening = m_engine->openBox(name);
        opened = co_await std::move(opening);
    } catch (const BoxDamagedError &e) {
        debugLog(kComponent, u"box %1 does not read: %2"_s.arg(name, e.message()));
        damaged = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    if (damaged) {
        // As at init(): the file is kept beside it and the journal starts empty.
        try {
            auto moving = m_engine->setAsideBox(name);
            const QString kept = co_await std::move(moving);
            if (alive.expired()) co_return;
            consoleLog(kComponent, u"the box %1 could not be read; its file is kept as %2"_s.arg(name, kept));
            m_setAside.append(kept);
            auto reopening = m_engine->openBox(name);
            opened = co_await std::move(reopening);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (alive.expired()) co_return;
    m_journalOpening = false;
    if (opened) {
        m_journalBox = opened;
        store.attachJournal(opened);
    }
    // Wakes the callers that waited for this opening.
    Q_EMIT store.journalOpeningSettled();
    if (failure) std::rethrow_exception(failure);
}

BoxImpl &StorageService::box(const BoxPtr &field, const char *name) const {
    if (!field) throw StorageNotReadyError(std::string("storage field not yet set: ") + name);
    return *field;
}

LedraNotesStore &StorageService::notes() const {
    if (!m_notes) throw StorageNotReadyError("storage field not yet set: notes");
    return *m_notes;
}

bool StorageService::dropsSecret(const BoxValue &previous, const BoxValue &next) {
    QSet<QString> before;
    collectSecrets(previous, before);
    if (before.isEmpty()) return false;
    QSet<QString> after;
    collectSecrets(next, after);
    return !after.contains(before);
}

QCoro::Task<void> StorageService::putRecord(BoxImpl &target, BoxKey key, BoxValue value) {
    const bool dropped = dropsSecret(target.get(key), value);
    co_await target.put(key, value);
    if (dropped) co_await compactAwaySecrets(target);
}

QCoro::Task<void> StorageService::deleteRecord(BoxImpl &target, BoxKey key) {
    const bool dropped = target.containsKey(key) && dropsSecret(target.get(key), BoxValue());
    co_await target.deleteKey(key);
    if (dropped) co_await compactAwaySecrets(target);
}

QCoro::Task<void> StorageService::compactAwaySecrets(BoxImpl &target) {
    try {
        co_await target.compact();
    } catch (const std::exception &e) {
        consoleLog(kComponent, u"could not compact %1 after a secret left it: %2"_s.arg(target.name(),
                                                                                       QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> StorageService::writeSecret(QString key, std::optional<QString> value) {
    if (isNonEmpty(value)) {
        co_await m_secrets->write(key, *value);
    } else {
        co_await m_secrets->remove(key);
    }
}

// --- connections

QList<SSHConnection> StorageService::getConnections() const {
    QList<SSHConnection> list = decodeList<SSHConnection>(box(m_connections, "connections"));
    list.removeIf([](const SSHConnection &c) { return isLocalMachineConnection(c); });
    const DateTime never = *DateTime::parseIso(u"2000-01-01T00:00:00"_s);
    return sortedBy(list, [&](const SSHConnection &c) { return c.lastUsed.value_or(never); }, std::greater<>());
}

QCoro::Task<void> StorageService::saveConnection(SSHConnection connection, ConnectionSecretWrites writes) {
    const BoxMap map = connection.toMap();
    // An inline WireGuard profile (older data) keeps its preshared key in the secret store, like
    // every other secret; the profile's map form leaves it out. A profile read back from the box
    // carries none, and saving it leaves the stored one.
    if (connection.wireguardProfile && isNonEmpty(connection.wireguardProfile->presharedKey)) {
        co_await m_secrets->write(SecretKeys::connectionWgPresharedKey(connection.id),
                                  *connection.wireguardProfile->presharedKey);
    }
    co_await putRecord(box(m_connections, "connections"), connection.id, map);
    if (writes.password) co_await writeSecret(SecretKeys::connectionPassword(connection.id), connection.password);
    if (writes.proxyPassword)
        co_await writeSecret(SecretKeys::connectionProxyPassword(connection.id), connection.httpProxyPassword);
}

QCoro::Task<void> StorageService::touchLastUsed(QString id, DateTime time) {
    BoxImpl &connections = box(m_connections, "connections");
    const BoxValue stored = connections.get(id);
    if (!stored.isMap()) co_return;
    BoxMap map = stored.toMap();
    rec::set(map, u"lastUsed", rec::isoValue(time));
    co_await connections.put(id, map);
}

QCoro::Task<void> StorageService::deleteConnection(QString id) {
    QString name = id;
    for (const SSHConnection &c : getConnections()) {
        if (c.id == id) {
            name = c.name;
            break;
        }
    }
    co_await notes().orphanNotesOf(id, name);
    co_await notes().clearJournal(id);
    co_await deleteRecord(box(m_connections, "connections"), id);
    co_await m_secrets->remove(SecretKeys::connectionPassword(id));
    co_await m_secrets->remove(SecretKeys::connectionProxyPassword(id));
    co_await m_secrets->remove(SecretKeys::connectionWgPrivateKey(id));
    co_await m_secrets->remove(SecretKeys::connectionWgPresharedKey(id));
}

QCoro::Task<std::optional<QString>> StorageService::readConnectionPassword(QString id) {
    co_return co_await m_secrets->read(SecretKeys::connectionPassword(id));
}

QCoro::Task<std::optional<QString>> StorageService::readConnectionProxyPassword(QString id) {
    co_return co_await m_secrets->read(SecretKeys::connectionProxyPassword(id));
}

QCoro::Task<std::optional<QString>> StorageService::readConnectionWgPrivateKey(QString id) {
    co_return co_await m_secrets->read(SecretKeys::connectionWgPrivateKey(id));
}

QCoro::Task<std::optional<QString>> StorageService::readConnectionWgPresharedKey(QString id) {
    co_return co_await m_secrets->read(SecretKeys::connectionWgPresharedKey(id));
}

// --- keys

QList<SSHKeyPair> StorageService::getKeys() const {
    QList<SSHKeyPair> list = decodeList<SSHKeyPair>(box(m_keys, "ssh_keys"));
    list.removeIf([](const SSHKeyPair &k) { return k.id == kLocalMacKeyId; });
    return list;
}

std::optional<SSHKeyPair> StorageService::getKey(const QString &id) const {
    return decodeOne<SSHKeyPair>(box(m_keys, "ssh_keys"), id);
}

QCoro::Task<std::optional<SSHKeyPair>> StorageService::getKeyWithPrivate(QString id) {
    std::optional<SSHKeyPair> key = getKey(id);
    if (!key) co_return std::nullopt;
    key->privateKey = co_await m_secrets->read(SecretKeys::keyPrivate(id));
    co_return key;
}

QCoro::Task<void> StorageService::saveKey(SSHKeyPair key) {
    co_await putRecord(box(m_keys, "ssh_keys"), key.id, key.toMap());
    co_await writeSecret(SecretKeys::keyPrivate(key.id), key.privateKey);
}

QCoro::Task<void> StorageService::deleteKey(QString id) {
    co_await deleteRecord(box(m_keys, "ssh_keys"), id);
    co_await m_secrets->remove(SecretKeys::keyPrivate(id));
}

// --- known hosts

QList<KnownHost> StorageService::getKnownHosts() const {
    return sortedBy(decodeList<KnownHost>(box(m_knownHosts, "known_hosts")), [](const KnownHost &h) { return h.host; });
}

std::optional<KnownHost> StorageService::getKnownHost(const QString &host, qint64 port) const {
    return decodeOne<KnownHost>(box(m_knownHosts, "known_hosts"), KnownHost::keyFor(host, port));
}

QCoro::Task<void> StorageService::saveKnownHost(KnownHost knownHost) {
    co_await box(m_knownHosts, "known_hosts").put(knownHost.key(), knownHost.toMap());
}

QCoro::Task<void> StorageService::deleteKnownHost(QString host, qint64 port) {
    co_await box(m_knownHosts, "known_hosts").deleteKey(KnownHost::keyFor(host, port));
}

QCoro::Task<void> StorageService::clearKnownHosts() { co_await box(m_knownHosts, "known_hosts").clear(); }

// --- tunnels, snippets, SQL snippets

QList<Tunnel> StorageService::getTunnels() const {
    return sortedBy(decodeList<Tunnel>(box(m_tunnels, "tunnels")), [](const Tunnel &t) { return t.name; });
}

QCoro::Task<void> StorageService::saveTunnel(Tunnel tunnel) {
    co_await box(m_tunnels, "tunnels").put(tunnel.id, tunnel.toMap());
}

QCoro::Task<void> StorageService::deleteTunnel(QString id) { co_await box(m_tunnels, "tunnels").deleteKey(id); }

QList<Snippet> StorageService::getSnippets() const {
    return sortedBy(decodeList<Snippet>(box(m_snippets, "snippets")), [](const Snippet &s) { return s.name; });
}

QCoro::Task<void> StorageService::saveSnippet(Snippet snippet) {
    co_await box(m_snippets, "snippets").put(snippet.id, snippet.toMap());
}

QCoro::Task<void> StorageService::deleteSnippet(QString id) { co_await box(m_snippets, "snippets").deleteKey(id); }

QList<SqlSnippet> StorageService::getSqlSnippets() const {
    return sortedBy(decodeList<SqlSnippet>(box(m_sqlSnippets, "sql_snippets")),
                    [](const SqlSnippet &s) { return s.name.toLower(); });
}

QCoro::Task<void> StorageService::saveSqlSnippet(SqlSnippet snippet) {
    co_await box(m_sqlSnippets, "sql_snippets").put(snippet.id, snippet.toMap());
}

QCoro::Task<void> StorageService::deleteSqlSnippet(QString id) {
    co_await box(m_sqlSnippets, "sql_snippets").deleteKey(id);
}

// --- themes

ThemesById StorageService::getCustomThemes() const {
    const BoxImpl &themes = box(m_customThemes, "custom_themes");
    ThemesById out;
    const QList<BoxKey> keys = themes.keys();
    const QList<BoxValue> values = themes.values();
    for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i) {
        if (!keys[i].isString() || !values[i].isMap()) continue;
        try {
            out.append({keys[i].toString(), ShellTheme::fromMap(values[i].toMap())});
        } catch (const std::exception &) {
            // A theme that does not decode is skipped; the others are kept.
        }
    }
    return out;
}

QCoro::Task<void> StorageService::saveCustomTheme(QString id, ShellTheme theme) {
    co_await box(m_customThemes, "custom_themes").put(id, theme.toMap());
}

QCoro::Task<void> StorageService::deleteCustomTheme(QString id) {
    co_await box(m_customThemes, "custom_themes").deleteKey(id);
}

// --- tracked uploads

QList<SftpUploadEntry> StorageService::getSftpUploads() const {
    return sortedBy(decodeList<SftpUploadEntry>(box(m_sftpUploads, "sftp_uploads")),
                    [](const SftpUploadEntry &e) { return e.uploadedAt; }, std::greater<>());
}

QCoro::Task<void> StorageService::saveSftpUpload(SftpUploadEntry entry) {
    co_await box(m_sftpUploads, "sftp_uploads").put(entry.id, entry.toMap());
}

QCoro::Task<void> StorageService::deleteSftpUpload(QString id) {
    co_await box(m_sftpUploads, "sftp_uploads").deleteKey(id);
}

// --- WireGuard profiles

QList<WireGuardProfileEntity> StorageService::getWireguardProfiles() const {
    return decodeList<WireGuardProfileEntity>(box(m_wgProfiles, "wireguard_profiles"));
}

std::optional<WireGuardProfileEntity> StorageService::getWireguardProfile(const QString &id) const {
    return decodeOne<WireGuardProfileEntity>(box(m_wgProfiles, "wireguard_profiles"), id);
}

QCoro::Task<std::optional<WireguardProfileWithPrivate>> StorageService::getWireguardProfileWithPrivate(QString id) {
    std::optional<WireGuardProfileEntity> entity = getWireguardProfile(id);
    if (!entity) co_return std::nullopt;
    const std::optional<QString> privateKey = co_await m_secrets->read(SecretKeys::wgProfilePrivate(id));
    const std::optional<QString> preshared = co_await m_secrets->read(SecretKeys::wgProfilePreshared(id));
    // Maps written before the preshared key moved to the secret store still carry it.
    if (isNonEmpty(preshared)) entity->profile.presharedKey = preshared;
    co_return WireguardProfileWithPrivate{*entity, privateKey};
}

QCoro::Task<void> StorageService::saveWireguardProfile(WireGuardProfileEntity entity,
                                                       std::optional<QString> privateKey) {
    co_await putRecord(box(m_wgProfiles, "wireguard_profiles"), entity.id, entity.toMap());
    co_await writeSecret(SecretKeys::wgProfilePrivate(entity.id), privateKey);
    // A profile listed by getWireguardProfiles carries no preshared key: saving it (a rename) must
    // not lose the stored one.
    if (isNonEmpty(entity.profile.presharedKey)) {
        co_await m_secrets->write(SecretKeys::wgProfilePreshared(entity.id), *entity.profile.presharedKey);
    }
}

QCoro::Task<void> StorageService::deleteWireguardProfile(QString id) {
    co_await box(m_wgProfiles, "wireguard_profiles").deleteKey(id);
    co_await m_secrets->remove(SecretKeys::wgProfilePrivate(id));
    co_await m_secrets->remove(SecretKeys::wgProfilePreshared(id));
}

// --- settings

AppSettings StorageService::getSettings() const {
    const BoxImpl &settings = box(m_settings, "settings");
    if (!settings.containsKey(kSettingsKey)) return AppSettings();
    const BoxValue value = settings.get(kSettingsKey);
    if (!value.isMap()) throw RecordFormatError(u"app_settings is not a map: "_s + value.debugText());
    return AppSettings::fromMap(value.toMap());
}

QCoro::Task<void> StorageService::saveSettings(AppSettings settings) {
    co_await box(m_settings, "settings").put(kSettingsKey, settings.toMap());
}

// --- histories and meta values

QStringList StorageService::readTextList(const BoxImpl &history, const QString &key) const {
    QStringList out;
    for (const BoxValue &element : historyElements(history, key)) {
        if (!element.isString()) throw RecordFormatError(u"history \""_s + key + u"\" holds a non-text element"_s);
        out << element.toString();
    }
    return out;
}

QStringList StorageService::getCommandHistory() const {
    return readTextList(box(m_history, "command_history"), kCommandsKey);
}

// Commands and SQL statements are stored with the journal's redaction: a password typed on a
// command line never reaches the history file.
QCoro::Task<void> StorageService::addCommand(QString line) {
    const QStringList list = withNewest(getCommandHistory(), redactCommandSecrets(line), kCommandHistoryCap);
    co_await box(m_history, "command_history").put(kCommandsKey, list);
}

QStringList StorageService::getMultitailLogHistory() const {
    return readTextList(box(m_history, "command_history"), kMultitailKey);
}

QStringList StorageService::getSqliteDbHistory() const {
    return readTextList(box(m_history, "command_history"), kSqliteKey);
}

QCoro::Task<void> StorageService::addPath(QString key, QString path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) co_return;
    BoxImpl &history = box(m_history, "command_history");
    const QStringList list = withNewest(readTextList(history, key), trimmed, kPathHistoryCap);
    co_await history.put(key, list);
}

QCoro::Task<void> StorageService::addMultitailLogPath(QString path) { co_await addPath(kMultitailKey, path); }

QCoro::Task<void> StorageService::addSqliteDbPath(QString path) { co_await addPath(kSqliteKey, path); }

QList<SqlHistoryEntry> StorageService::getSqlHistory(const QString &databaseKey) const {
    const QString key = sqlHistoryKey(databaseKey);
    QList<SqlHistoryEntry> out;
    for (const BoxValue &element : historyElements(box(m_history, "command_history"), key)) {
        if (!element.isMap()) throw RecordFormatError(u"history \""_s + key + u"\" holds a non-map element"_s);
        out.append(SqlHistoryEntry::fromMap(element.toMap()));
    }
    return out;
}

QCoro::Task<void> StorageService::addSqlHistory(QString databaseKey, QString sql) {
    const QString statement = redactCommandSecrets(sql.trimmed());
    if (statement.isEmpty()) co_return;
    QList<SqlHistoryEntry> list = getSqlHistory(databaseKey);
    list.removeIf([&](const SqlHistoryEntry &e) { return e.sql == statement; });
    list.prepend({statement, m_clock->nowUtc().millisecondsSinceEpoch()});
    if (list.size() > kSqlHistoryCap) list = list.mid(0, kSqlHistoryCap);
    QList<BoxValue> maps;
    for (const SqlHistoryEntry &e : list) maps.append(e.toMap());
    co_await box(m_history, "command_history").put(sqlHistoryKey(databaseKey), maps);
}

QCoro::Task<void> StorageService::clearSqlHistory(QString databaseKey) {
    co_await box(m_history, "command_history").deleteKey(sqlHistoryKey(databaseKey));
}

QStringList StorageService::getRecentToolIds() const {
    const BoxValue value = box(m_meta, "meta").get(kRecentToolIdsKey);
    if (!value.isAnyList()) return {};
    QStringList out;
    for (const BoxValue &element : value.toList()) {
        if (element.isString()) out << element.toString();
    }
    return out;
}

QCoro::Task<void> StorageService::saveRecentToolIds(QStringList names) {
    co_await box(m_meta, "meta").put(kRecentToolIdsKey, names);
}

BoxValue StorageService::getMeta(const QString &key) const { return box(m_meta, "meta").get(key); }

QCoro::Task<void> StorageService::putMeta(QString key, QString text) { co_await box(m_meta, "meta").put(key, text); }

}  // namespace qo
