// Key derivation cost of the passphrase flows: one backup export or sync run derives its key once
// (200,000 PBKDF2-HMAC-SHA-256 rounds), one unlock checks the slow verifier once (the same rounds),
// and a whole export of a realistic data set adds snapshot writing and AES-GCM to the derivation.
#include "boxstore/ledra_impl.h"
#include "core/paths.h"
#include "platform/secrets/memory_secrets_store.h"
#include "services/cloud_sync/backup_service.h"
#include "services/cloud_sync/cloud_sync_crypto.h"
#include "services/storage/storage_service.h"

#include "support/run_task.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace Qt::StringLiterals;
using qo::test::runTask;

void BM_ExportKeyDerivation(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(runTask(qo::CloudSyncCrypto::deriveKey(u"backup passphrase"_s)));
}
BENCHMARK(BM_ExportKeyDerivation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnlockVerifier(benchmark::State &state) {
    const QString verifier = runTask(qo::CloudSyncCrypto::makeVerifier(u"sync passphrase"_s));
    for (auto _ : state) {
        benchmark::DoNotOptimize(runTask(qo::CloudSyncCrypto::checkVerifier(u"sync passphrase"_s, verifier)));
    }
}
BENCHMARK(BM_UnlockVerifier)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole export of 500 connections with passwords, 50 keys and 200 notes.
void BM_BackupExport(benchmark::State &state) {
    QTemporaryDir dir;
    qo::setDocumentsDirOverride(dir.path());
    qo::LedraImpl engine;
    qo::StorageService storage(std::make_shared<qo::MemorySecretsStore>(), nullptr, &engine);
    runTask(storage.init());
    for (int i = 0; i < 500; ++i) {
        qo::SSHConnection c;
        c.id = u"c%1"_s.arg(i);
        c.name = u"server %1"_s.arg(i);
        c.host = u"host-%1.example.org"_s.arg(i);
        c.username = u"deploy"_s;
        c.password = u"password-%1"_s.arg(i);
        runTask(storage.saveConnection(c));
    }
    for (int i = 0; i < 50; ++i) {
        runTask(storage.saveKey(qo::SSHKeyPair{u"k%1"_s.arg(i), u"key %1"_s.arg(i), u"ssh-ed25519 AAAA"_s,
                                               QString(400, u'k'), u"ed25519"_s, std::nullopt,
                                               qo::DateTime::nowUtc(), qo::SshKeySource::imported}));
    }
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray file = runTask(qo::BackupService().exportBackup(u"backup passphrase"_s, storage));
        bytes = file.size();
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
    qo::setDocumentsDirOverride(QString());
}
BENCHMARK(BM_BackupExport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
