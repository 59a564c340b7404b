// The one-shot migrations that StorageService::init runs, each marked done in the meta box.
#include "services/storage/storage_service.h"

#include "core/log.h"
#include "platform/secrets/secret_keys.h"
#include "platform/secrets/secrets_store.h"

#include <QCoroTask>
#include <QUuid>

#include <exception>

namespace qo {

using namespace Qt::StringLiterals;

namespace {

const QString kComponent = u"StorageService"_s;

bool markerSet(const BoxImpl &meta, const QString &key) {
    const BoxValue v = meta.get(key);
    return v.isBool() && v.toBool();
}

}  // namespace

// Moves passwords and private keys that older data kept inside the stored maps into the secret store.
// A stored value it cannot migrate (not a map, a password beside a non-text id) is left untouched
// and logged instead of failing every start; the marker is then not written, so the next start
// looks again. A secret-store failure still ends the migration, so no password is lost.
QCoro::Task<void> StorageService::migrateLegacySecrets() {
    BoxImpl &meta = box(m_meta, "meta");
    if (markerSet(meta, kSecretsMigratedKey)) co_return;
    bool skipped = false;

    struct Pass {
        BoxImpl *box;
        QStringView field;
        QString (*secretKey)(const QString &);
    };
    const Pass passes[] = {
        {&box(m_connections, "connections"), u"password", &SecretKeys::connectionPassword},
        {&box(m_keys, "ssh_keys"), u"privateKey", &SecretKeys::keyPrivate},
    };
    // The boxes whose old frames still hold a moved secret: compacted however the loop ends, so that
    // a migration cut short by a secret-store failure leaves no password behind either.
    QList<BoxImpl *> holdingOldFrames;
    std::exception_ptr failure;
    try {
        for (const Pass &pass : passes) {
            for (const BoxKey &key : pass.box->keys()) {
                const BoxValue stored = pass.box->get(key);
                if (!stored.isMap()) {
                    debugLog(kComponent, u"migración de secretos: la entrada %1 de %2 no es un mapa; se deja como está"_s
                                             .arg(key.displayText(), pass.box->name()));
                    skipped = true;
                    continue;
                }
                BoxMap copy = stored.toMap();
                if (!rec::contains(copy, pass.field)) continue;
                const BoxValue secret = *rec::find(copy, pass.field);
                if (secret.isString() && !secret.toString().isEmpty()) {
                    const BoxValue *id = rec::find(copy, u"id");
                    if (!id || !id->isString()) {
                        debugLog(kComponent, u"migración de secretos: la entrada %1 de %2 no tiene un id de texto; se deja como está"_s
                                                 .arg(key.displayText(), pass.box->name()));
                        skipped = true;
                        continue;
                    }
                    co_await m_secrets->write(pass.secretKey(id->toString()), secret.toString());
                }
                rec::remove(copy, pass.field);
                if (dropsSecret(stored, copy) && !holdingOldFrames.contains(pass.box)) holdingOldFrames.append(pass.box);
                co_await pass.box->put(key, copy);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    for (BoxImpl *b : holdingOldFrames) co_await compactAwaySecrets(*b);
    if (failure) std::rethrow_exception(failure);
    if (!skipped) co_await meta.put(kSecretsMigratedKey, true);
}

// Turns the WireGuard profile that older connections carried inline into a saved profile. An error
// of one connection leaves that connection as it was and the loop goes on.
QCoro::Task<void> StorageService::migrateWgProfilesV1() {
    BoxImpl &meta = box(m_meta, "meta");
    if (markerSet(meta, kWgProfilesMigratedKey)) co_return;
    BoxImpl &connections = box(m_connections, "connections");
    const QList<BoxKey> keys = connections.keys();
    bool droppedSecret = false;  // an inline profile's preshared key left a connection's map
    for (const BoxKey &key : keys) {
        try {
            const BoxValue stored = connections.get(key);
            if (!stored.isMap() || !rec::mapIfMap(stored.toMap(), u"wireguardProfile")) continue;
            const SSHConnection connection = SSHConnection::fromMap(stored.toMap());
            if (!connection.wireguardProfile) continue;
            const WireGuardProfileEntity entity{QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                u"VPN \u2014 "_s + connection.name, *connection.wireguardProfile};
            const std::optional<QString> legacyKey =
                co_await m_secrets->read(SecretKeys::connectionWgPrivateKey(connection.id));
            co_await saveWireguardProfile(entity, legacyKey);
            // The connection points at the saved profile before the legacy key goes, so that a failed
            // rewrite never leaves a connection whose key is gone.
            const SSHConnection moved =
                connection.copyWith({.wireguardProfileId = entity.id, .clearWireguardProfile = true});
            droppedSecret = dropsSecret(stored, moved.toMap()) || droppedSecret;
            co_await connections.put(key, moved.toMap());
            if (legacyKey && !legacyKey->isEmpty()) {
                co_await m_secrets->remove(SecretKeys::connectionWgPrivateKey(connection.id));
            }
        } catch (const std::exception &e) {
            debugLog(kComponent, u"migración de WireGuard: la conexión %1 se deja como está: %2"_s
                                     .arg(key.displayText(), QString::fromUtf8(e.what())));
        }
    }
    if (droppedSecret) co_await compactAwaySecrets(connections);
    co_await meta.put(kWgProfilesMigratedKey, true);
}

// Older data kept the preshared key of a connection's inline WireGuard profile inside the stored
// map, in clear, and a connection that the WireGuard migration did not move keeps that profile. On
// every start such a key moves to the secret store and leaves the box file (the box is compacted).
// A secret-store failure leaves that connection as it is, for the next start.
QCoro::Task<void> StorageService::moveInlinePresharedKeys() {
    BoxImpl &connections = box(m_connections, "connections");
    bool moved = false;
    for (const BoxKey &key : connections.keys()) {
        const BoxValue stored = connections.get(key);
        if (!stored.isMap()) continue;
        const BoxMap storedMap = stored.toMap();
        const RecordMap *profile = rec::mapIfMap(storedMap, u"wireguardProfile");
        if (!profile || !rec::contains(*profile, u"presharedKey")) continue;
        const BoxValue *id = rec::find(storedMap, u"id");
        if (!id || !id->isString()) continue;
        try {
            const BoxValue *preshared = rec::find(*profile, u"presharedKey");
            if (preshared->isString() && !preshared->toString().isEmpty()) {
                co_await m_secrets->write(SecretKeys::connectionWgPresharedKey(id->toString()), preshared->toString());
            }
            BoxMap inlineCopy = *profile;
            rec::remove(inlineCopy, u"presharedKey");
            BoxMap copy = storedMap;
            rec::set(copy, u"wireguardProfile", BoxValue(inlineCopy));
            co_await connections.put(key, copy);
            moved = true;
        } catch (const std::exception &e) {
            debugLog(kComponent, u"the preshared key of connection %1 stays in its map for now: %2"_s
                                     .arg(key.displayText(), QString::fromUtf8(e.what())));
        }
    }
    if (moved) co_await compactAwaySecrets(connections);
}

}  // namespace qo
