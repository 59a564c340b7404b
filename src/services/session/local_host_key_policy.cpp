#include "services/session/local_host_key_policy.h"

#include "services/session/host_key_verifier.h"
#include "services/storage/storage_service.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QRegularExpression>

namespace qo {

const QString LocalHostKeyPolicy::kPinKey = QStringLiteral("local_mac_host_key_pin");

LocalHostKeyPolicy::LocalHostKeyPolicy(StorageService &storage, SystemHostKeys systemHostKeys)
    : m_storage(storage), m_systemHostKeys(systemHostKeys ? std::move(systemHostKeys) : SystemHostKeys(macosSystemHostKeys)) {}

QCoro::Task<LocalHostKeyCheck> LocalHostKeyPolicy::check(QByteArray digest) {
    LocalHostKeyCheck result;
    result.presented = HostKeyVerifier::formatMd5(digest);
    QStringList lines;
    try {
        auto asking = m_systemHostKeys();
        lines = co_await std::move(asking);
    } catch (...) {
        // Not being able to read the system keys only means falling back to the pin.
        lines.clear();
    }
    QStringList systemFingerprints;
    for (const QString &line : std::as_const(lines)) {
        if (const auto md5 = blobMd5OfPublicLine(line)) systemFingerprints << HostKeyVerifier::formatMd5(*md5);
    }
    if (!systemFingerprints.isEmpty()) {
        if (!systemFingerprints.contains(result.presented)) {
            result.outcome = LocalHostKeyOutcome::systemKeyMismatch;
            co_return result;
        }
        if (m_storage.getMeta(kPinKey).toString() != result.presented) {
            auto pinning = pin(result.presented);
            co_await std::move(pinning);
        }
        result.outcome = LocalHostKeyOutcome::systemKeyMatch;
        co_return result;
    }
    const QString pinned = m_storage.getMeta(kPinKey).toString();
    if (pinned.isEmpty()) {
        result.outcome = LocalHostKeyOutcome::firstUse;
        co_return result;
    }
    result.pinned = pinned;
    result.outcome = pinned == result.presented ? LocalHostKeyOutcome::pinnedMatch : LocalHostKeyOutcome::pinnedMismatch;
    co_return result;
}

QCoro::Task<void> LocalHostKeyPolicy::pin(QString fingerprint) {
    auto storing = m_storage.putMeta(kPinKey, fingerprint);
    co_await std::move(storing);
}

std::optional<QByteArray> LocalHostKeyPolicy::blobMd5OfPublicLine(const QString &line) {
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    const QStringList fields = line.trimmed().split(kBlanks);
    if (fields.size() < 2 || fields[0].isEmpty()) return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(fields[1].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    return QCryptographicHash::hash(decoded.decoded, QCryptographicHash::Md5);
}

QCoro::Task<QStringList> macosSystemHostKeys() { co_return QStringList(); }

}  // namespace qo
