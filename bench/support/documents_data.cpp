#include "support/documents_data.h"

#include "boxstore/ledra_impl.h"
#include "models/records/ssh_connection.h"
#include "models/records/ssh_key_pair.h"
#include "services/storage/storage_service.h"

#include "support/run_task.h"

#include <QUuid>

namespace qo::bench {

using namespace Qt::StringLiterals;
using qo::test::runTask;

JournalEntry makeJournalEntry(int connection, int i, qint64 atMs) {
    // Every third entry a typed command, so that pruning has both passes to do.
    const JournalKind kind = i % 3 == 0 ? JournalKind::commandTyped : JournalKind::sftpUpload;
    // Ids are UUIDs, as the journal recorder makes them (name-based here, so every run has the same).
    static const QUuid kNamespace = QUuid::fromString(u"6ba7b811-9dad-11d1-80b4-00c04fd430c8"_s);
    const QString id = QUuid::createUuidV5(kNamespace, u"e-%1-%2"_s.arg(connection).arg(i)).toString(QUuid::WithoutBraces);
    return JournalEntry{id, u"conn-%1"_s.arg(connection),
                        DateTime::fromMillisecondsSinceEpoch(atMs, true), kind,
                        u"/srv/app/releases/%1/config.yml"_s.arg(i), {{u"path"_s, u"/srv/app"_s}}};
}

void seedJournal(const BoxPtr &journal, int connections, int perConnection) {
    BoxEntries rows;
    rows.reserve(connections * perConnection);
    for (int c = 0; c < connections; ++c) {
        for (int i = 0; i < perConnection; ++i) {
            const JournalEntry e = makeJournalEntry(c, i, 1'600'000'000'000 + qint64(i) * 1000 + c);
            rows.append({BoxKey(e.id), e.toMap()});
        }
    }
    runTask(journal->putAll(rows));
}

void seedLargeDocuments(const QString &dir) {
    LedraImpl engine;
    engine.init(dir);
    const BoxPtr connections = runTask(engine.openBox(u"connections"_s));
    BoxEntries rows;
    for (int i = 0; i < 500; ++i) {
        SSHConnection c;
        c.id = u"c-%1"_s.arg(i);
        c.name = u"server %1"_s.arg(i);
        c.host = u"10.0.%1.%2"_s.arg(i / 250).arg(i % 250);
        c.username = u"deploy"_s;
        c.lastUsed = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000 + i, true);
        rows.append({BoxKey(c.id), c.toMap()});
    }
    runTask(connections->putAll(rows));
    const BoxPtr keys = runTask(engine.openBox(u"ssh_keys"_s));
    rows.clear();
    for (int i = 0; i < 100; ++i) {
        const SSHKeyPair k{u"k-%1"_s.arg(i), u"key %1"_s.arg(i), u"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA"_s,
                           std::nullopt, u"ed25519"_s, u"SHA256:abc"_s, DateTime::nowUtc(), SshKeySource::imported};
        rows.append({BoxKey(k.id), k.toMap()});
    }
    runTask(keys->putAll(rows));
    constexpr int kJournalConnections = 20;
    seedJournal(runTask(engine.openBox(u"journal"_s)), kJournalConnections, 100'000 / kJournalConnections);
    const BoxPtr meta = runTask(engine.openBox(u"meta"_s));
    runTask(meta->put(StorageService::kSecretsMigratedKey, true));
    runTask(meta->put(StorageService::kWgProfilesMigratedKey, true));
    engine.waitForPendingWork();
}

}  // namespace qo::bench
