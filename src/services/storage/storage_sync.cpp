// The whole-data-set operations of StorageService: export for backup and sync, and replace.
#include "services/storage/storage_service.h"

#include "core/log.h"
#include "platform/secrets/secret_keys.h"
#include "platform/secrets/secrets_store.h"
#include "services/storage/box_contents.h"
#include "services/storage/notes_store.h"

#include <QCoroTask>

namespace qo {

using namespace Qt::StringLiterals;

QCoro::Task<SyncExport> StorageService::exportForSync() {
    // The journal goes with the export: it is opened first when start-up left it for later.
    co_await openJournal();
    SyncExport e;
    e.connections = getConnections();
    for (const SSHConnection &c : e.connections) {
        const std::optional<QString> password = co_await m_secrets->read(SecretKeys::connectionPassword(c.id));
        if (password && !password->isEmpty()) e.connectionPasswords.append({c.id, *password});
    }
    e.keys = getKeys();
    for (const SSHKeyPair &k : e.keys) {
        const std::optional<QString> privateKey = co_await m_secrets->read(SecretKeys::keyPrivate(k.id));
        if (privateKey && !privateKey->isEmpty()) e.keyPrivates.append({k.id, *privateKey});
    }
    e.tunnels = getTunnels();
    e.snippets = getSnippets();
    e.knownHosts = getKnownHosts();
    e.customThemes = getCustomThemes();
    e.wireguardProfiles = getWireguardProfiles();
    e.notes = notes().notes();
    e.notes.removeIf([](const Note &n) { return isLocalMachineId(n.connectionId); });
    e.journal = notes().journal(JournalScope::all(), JournalGroupSet::all());
    e.journal.removeIf([](const JournalEntry &j) { return isLocalMachineId(j.connectionId); });
    e.settings = getSettings();
    co_return e;
}

namespace {

struct SecretWrite {
    QString key;
    QString value;
    // What the store held before, for putting it back.
    std::optional<QString> previous;
};

}  // namespace

QCoro::Task<void> StorageService::applySync(SyncData data) {
    co_await openJournal();
    BoxImpl &connections = box(m_connections, "connections");
    BoxImpl &keys = box(m_keys, "ssh_keys");
    BoxImpl &tunnels = box(m_tunnels, "tunnels");
    BoxImpl &snippets = box(m_snippets, "snippets");
    BoxImpl &knownHosts = box(m_knownHosts, "known_hosts");
    BoxImpl &themes = box(m_customThemes, "custom_themes");
    BoxImpl &profiles = box(m_wgProfiles, "wireguard_profiles");
    box(m_settings, "settings");  // written through saveSettings; it too must be ready before anything changes
    LedraNotesStore &notesStore = notes();
    const bool replaceNotes = data.version >= 2;

    // The own machine's records stay as they are.
    const std::optional<BoxValue> localMac =
        connections.containsKey(kLocalMacId) ? std::optional(connections.get(kLocalMacId)) : std::nullopt;
    const std::optional<BoxValue> localMacKey =
        keys.containsKey(kLocalMacKeyId) ? std::optional(keys.get(kLocalMacKeyId)) : std::nullopt;
    QList<Note> localNotes = notesStore.notes();
    localNotes.removeIf([](const Note &n) { return !isLocalMachineId(n.connectionId); });
    QList<JournalEntry> localJournal = notesStore.journal(JournalScope::all(), JournalGroupSet::all());
    localJournal.removeIf([](const JournalEntry &j) { return !isLocalMachineId(j.connectionId); });

    QList<SSHConnection> incomingConnections = data.connections;
    incomingConnections.removeIf([](const SSHConnection &c) { return isLocalMachineConnection(c); });
    QList<SSHKeyPair> incomingKeys = data.keys;
    incomingKeys.removeIf([](const SSHKeyPair &k) { return k.id == kLocalMacKeyId; });
    QList<Note> incomingNotes = data.notes;
    incomingNotes.removeIf([](const Note &n) { return isLocalMachineId(n.connectionId); });
    incomingNotes.append(localNotes);
    QList<JournalEntry> incomingJournal = data.journal;
    incomingJournal.removeIf([](const JournalEntry &j) { return isLocalMachineId(j.connectionId); });
    incomingJournal.append(localJournal);

    BoxEntries connectionEntries;
    if (localMac) connectionEntries.append({BoxKey(kLocalMacId), *localMac});
    connectionEntries.append(entriesOf(incomingConnections));
    BoxEntries keyEntries;
    if (localMacKey) keyEntries.append({BoxKey(kLocalMacKeyId), *localMacKey});
    keyEntries.append(entriesOf(incomingKeys));
    BoxEntries knownHostEntries;
    for (const KnownHost &h : data.knownHosts) knownHostEntries.append({BoxKey(h.key()), h.toMap()});
    BoxEntries themeEntries;
    for (const auto &[id, theme] : data.customThemes) themeEntries.append({BoxKey(id), theme.toMap()});

    QList<SecretWrite> secretWrites;
    for (const SSHConnection &c : incomingConnections) {
        const auto password = secretFor(data.connectionPasswords, c.id);
        if (password && !password->isEmpty()) secretWrites.append({SecretKeys::connectionPassword(c.id), *password, {}});
    }
    for (const SSHKeyPair &k : incomingKeys) {
        const auto privateKey = secretFor(data.keyPrivates, k.id);
        if (privateKey && !privateKey->isEmpty()) secretWrites.append({SecretKeys::keyPrivate(k.id), *privateKey, {}});
    }
    for (const WireGuardProfileEntity &p : data.wireguardProfiles) {
        // Only documents written before the preshared key left the map form carry one.
        const auto &preshared = p.profile.presharedKey;
        if (preshared && !preshared->isEmpty()) {
            secretWrites.append({SecretKeys::wgProfilePreshared(p.id), *preshared, {}});
        }
    }
    // What the secret store holds now, so that a failed apply can put it back. A store that cannot
    // be read fails the apply before anything has changed.
    for (SecretWrite &w : secretWrites) w.previous = co_await m_secrets->read(w.key);

    QList<BoxContents> before = {BoxContents::of(m_connections), BoxContents::of(m_keys),
                                 BoxContents::of(m_tunnels),     BoxContents::of(m_snippets),
                                 BoxContents::of(m_knownHosts),  BoxContents::of(m_customThemes),
                                 BoxContents::of(m_wgProfiles),  BoxContents::of(m_settings)};
    if (replaceNotes) {
        before.append(BoxContents::of(m_notesBox));
        before.append(BoxContents::of(m_journalBox));
    }

    std::exception_ptr error;
    qsizetype secretsWritten = 0;
    try {
        // Every box first, then the secrets.
        co_await replaceBox(connections, connectionEntries);
        co_await replaceBox(keys, keyEntries);
        co_await replaceBox(tunnels, entriesOf(data.tunnels));
        co_await replaceBox(snippets, entriesOf(data.snippets));
        co_await replaceBox(knownHosts, knownHostEntries);
        co_await replaceBox(themes, themeEntries);
        co_await replaceBox(profiles, entriesOf(data.wireguardProfiles));
        if (replaceNotes) co_await notesStore.replaceAll(incomingJournal, incomingNotes);
        co_await saveSettings(data.settings);
        for (const SecretWrite &w : secretWrites) {
            co_await m_secrets->write(w.key, w.value);
            ++secretsWritten;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) co_return;

    co_await restoreAll(before);
    if (replaceNotes) notesStore.reload();
    for (qsizetype i = 0; i < secretsWritten; ++i) {
        const SecretWrite &w = secretWrites[i];
        try {
            if (w.previous) {
                co_await m_secrets->write(w.key, *w.previous);
            } else {
                co_await m_secrets->remove(w.key);
            }
        } catch (const std::exception &e) {
            debugLog(u"StorageService"_s, u"no se pudo restaurar el secreto %1: %2"_s.arg(w.key, QString::fromUtf8(e.what())));
        }
    }
    std::rethrow_exception(error);
}

}  // namespace qo
