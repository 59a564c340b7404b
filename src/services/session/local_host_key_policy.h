#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace QCoro {
template <typename T>
class Task;
}

namespace qo {

class StorageService;

enum class LocalHostKeyOutcome { systemKeyMatch, systemKeyMismatch, firstUse, pinnedMatch, pinnedMismatch };

struct LocalHostKeyCheck {
    LocalHostKeyOutcome outcome = LocalHostKeyOutcome::firstUse;
    QString presented;
    // The pin the key was compared with (pinned outcomes only).
    std::optional<QString> pinned;
};

// The host key of the own Mac reached over loopback is checked against the Mac's own host keys,
// or, when those cannot be read, against a fingerprint pinned on first use.
class LocalHostKeyPolicy {
public:
    using SystemHostKeys = std::function<QCoro::Task<QStringList>()>;

    // The meta value holding the pinned fingerprint.
    static const QString kPinKey;

    explicit LocalHostKeyPolicy(StorageService &storage, SystemHostKeys systemHostKeys = {});

    // Never fails because the system host keys cannot be read.
    QCoro::Task<LocalHostKeyCheck> check(QByteArray digest);
    QCoro::Task<void> pin(QString fingerprint);

    // The MD5 digest of the key blob of an OpenSSH public-key line, or none.
    static std::optional<QByteArray> blobMd5OfPublicLine(const QString &line);

private:
    StorageService &m_storage;
    SystemHostKeys m_systemHostKeys;
};

// The Mac's SSH server host-key lines from the native side. This platform has none: an empty list.
QCoro::Task<QStringList> macosSystemHostKeys();

}  // namespace qo
