#include "platform/secrets/keychain_secrets_store.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <qt6keychain/keychain.h>

#include <memory>

namespace qo {

const QString KeychainSecretsStore::kServiceName = QStringLiteral("Quillorbit");

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename JobT>
std::unique_ptr<JobT, JobDeleter> makeJob(const QString &key) {
    std::unique_ptr<JobT, JobDeleter> job(new JobT(KeychainSecretsStore::kServiceName));
    job->setAutoDelete(false);
    // Never store a secret in a plain settings file when the system store is missing.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<void> runJob(QKeychain::Job *job) {
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

[[noreturn]] void fail(const QKeychain::Job &job) {
    QString text = job.errorString();
    if (text.isEmpty()) text = QStringLiteral("secret store error %1").arg(static_cast<int>(job.error()));
    throw SecretStoreError(text);
}

}  // namespace

QCoro::Task<std::optional<QString>> KeychainSecretsStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) fail(*job);
    co_return job->textData();
}

QCoro::Task<void> KeychainSecretsStore::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError) fail(*job);
}

QCoro::Task<void> KeychainSecretsStore::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound) co_return;
    if (job->error() != QKeychain::NoError) fail(*job);
}

}  // namespace qo
